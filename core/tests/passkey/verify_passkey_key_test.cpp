// The check of passkeys taken over from other programs.

#include <gtest/gtest.h>

#include "passkey/pkcs8.hpp"
#include "passkey/verify_passkey_key.hpp"
#include "passkey_test_keys.hpp"
#include "text/base64_lenient.hpp"

namespace tarnwick::passkey {
namespace {

using testing::bytes;
using testing::key_file;

kdbxmill::SecretBytes der_of_file(std::string_view name)
{
    const std::string text = key_file(name);
    const std::size_t start = text.find('\n') + 1;
    return *text::decode_base64_lenient(text.substr(start, text.find("-----END") - start));
}

std::string message_of(const kdbxmill::Result<vault::StoredPasskey, vault::PasskeyError>& result)
{
    return result ? "ok" : result.error().message();
}

TEST(VerifyPasskeyKeyTest, KeysOfTheThreeKindsPassAndAreStoredAsOurPem)
{
    for (const std::string_view file : {"p256.pem", "p256_no_public.pem", "ed25519.pem", "rsa_2048.pem", "rsa_4096.pem"}) {
        const kdbxmill::SecretBytes der = der_of_file(file);
        const auto passkey = verify_passkey_key("example.com", "alice", bytes("id"), bytes("handle"), der.span());
        ASSERT_TRUE(passkey) << file << ": " << message_of(passkey);
        EXPECT_EQ(passkey->relying_party, "example.com");
        EXPECT_EQ(passkey->username, "alice");
        EXPECT_EQ(passkey->credential_id.view(), "id");
        EXPECT_EQ(passkey->user_handle.view(), "handle");
        EXPECT_TRUE(passkey->backup_eligible && passkey->backup_state);
        const auto key = passkey_key_from_der(der.span());
        ASSERT_TRUE(key);
        EXPECT_EQ(passkey->private_key_pem, passkey_key_pem(*key)) << file;
    }
}

TEST(VerifyPasskeyKeyTest, EmptyNamesAndUnreadableKeysAreRefusedInOrder)
{
    const kdbxmill::SecretBytes good = der_of_file("ed25519.pem");
    struct Case {
        std::string_view relying_party, credential_id, key_file;
        std::string_view message;
    };
    const Case cases[] = {
        {"", "", "ed25519.pem", "passkey: no relying party"},
        {"", "id", "ed25519.pem", "passkey: no relying party"},
        {"example.com", "", "ed25519.pem", "passkey: no credential ID"},
        {"example.com", "", "p384.pem", "passkey: no credential ID"},
        {"example.com", "id", "p384.pem", "this passkey's key is not ES256, EdDSA or RS256, or cannot be read"},
        {"example.com", "id", "rsa_4097.pem", "this passkey's key is not ES256, EdDSA or RS256, or cannot be read"},
        {"example.com", "id", "rsa_3primes.pem", "this passkey's key is not ES256, EdDSA or RS256, or cannot be read"},
        {"example.com", "id", "p256_explicit.pem", "this passkey's key is not ES256, EdDSA or RS256, or cannot be read"},
        // A bare SEC1 key, not wrapped in PKCS#8.
        {"example.com", "id", "p256_sec1.pem", "this passkey's key is not ES256, EdDSA or RS256, or cannot be read"},
    };
    for (const Case& c : cases) {
        const kdbxmill::SecretBytes der = der_of_file(c.key_file);
        EXPECT_EQ(message_of(verify_passkey_key(c.relying_party, "", bytes(c.credential_id), {}, der.span())), c.message)
            << c.key_file;
    }
}

// An RSA key whose private exponent does not belong to its modulus reads and converts, and then
// cannot make a good signature: the signer's own check refuses it, with the signer's text.
TEST(VerifyPasskeyKeyTest, AnRsaKeyThatCannotSignIsRefused)
{
    const auto key = parse_passkey_key(key_file("rsa_2048.pem"));
    ASSERT_TRUE(key);
    std::string der(passkey_key_der(*key).view());
    // The private exponent is the third INTEGER of the RSAPrivateKey: change its last byte.
    const std::size_t n_at = der.find("\x02\x82\x01\x01\x00", 20);
    ASSERT_NE(n_at, std::string::npos);
    const std::size_t e_at = n_at + 5 + 256;
    ASSERT_EQ(der.substr(e_at, 5), std::string("\x02\x03\x01\x00\x01", 5));
    const std::size_t d_header = e_at + 5;
    ASSERT_EQ(der[d_header], '\x02');
    const std::size_t d_length = static_cast<unsigned char>(der[d_header + 3]) | static_cast<unsigned char>(der[d_header + 2]) << 8;
    der[d_header + 4 + d_length - 1] ^= 0x02;
    const std::string message = message_of(verify_passkey_key("example.com", "", bytes("id"), {}, bytes(der)));
    EXPECT_TRUE(message.starts_with("passkey: ")) << message;
    EXPECT_NE(message.find("RSA consistency check"), std::string::npos) << message;
}

TEST(VerifyPasskeyKeyTest, EmptyUsernameAndHandleAreKeptEmpty)
{
    const kdbxmill::SecretBytes der = der_of_file("p256.pem");
    const auto passkey = verify_passkey_key("example.com", "", bytes("id"), {}, der.span());
    ASSERT_TRUE(passkey);
    EXPECT_EQ(passkey->username, "");
    EXPECT_TRUE(passkey->user_handle.empty());
}

}  // namespace
}  // namespace tarnwick::passkey
