// New passkeys: the algorithm a site gets, the attested credential data and "none" attestation
// byte for byte, the authenticator data, and a failing random source.

#include <gtest/gtest.h>

#include <vector>

#include "passkey/new_passkey.hpp"
#include "passkey/pkcs8.hpp"
#include "passkey_test_keys.hpp"
#include "vault/open/secret_digest.hpp"

namespace tarnwick::passkey {
namespace {

using namespace std::string_literals;
using testing::bytes;

NewPasskey make(std::vector<std::int64_t> algorithms, std::string_view relying_party = "example.com")
{
    kdbxmill::OsRandom random;
    auto made = new_passkey_key(relying_party, "alice", bytes("user-1"), algorithms, random);
    EXPECT_TRUE(made);
    return std::move(*made);
}

std::string text_of(std::span<const std::uint8_t> bytes)
{
    return {bytes.begin(), bytes.end()};
}

TEST(NewPasskeyTest, TheFirstSupportedAlgorithmInTheSitesOrder)
{
    struct Case {
        std::vector<std::int64_t> algorithms;
        std::optional<std::int16_t> chosen;
    };
    const Case cases[] = {
        {{}, cose_es256},           {{-8, -7}, cose_eddsa},     {{-257, -7}, cose_rs256},
        {{-35, -7}, cose_es256},    {{-35, -36}, std::nullopt}, {{7, 8, 257, -8}, cose_eddsa},
    };
    for (const Case& c : cases)
        EXPECT_EQ(choose_algorithm(c.algorithms), c.chosen);

    kdbxmill::OsRandom random;
    const std::int64_t unsupported[] = {-35, -36};
    const auto refused = new_passkey_key("example.com", "", {}, unsupported, random);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "the site accepts none of ES256, EdDSA or RS256");
}

TEST(NewPasskeyTest, AttestationObjectAndAttestedDataOfAnEs256Passkey)
{
    const NewPasskey made = make({});
    EXPECT_EQ(made.algorithm, cose_es256);
    const std::string object = text_of(made.attestation_object);
    // The map of three text keys, then the attested data's byte string head (0x58, one length byte).
    const std::string head = "\xa3\x63" "fmt" "\x64" "none" "\x67" "attStmt" "\xa0" "\x68" "authData" "\x58\xa4"s;
    ASSERT_EQ(object.substr(0, head.size()), head);
    const std::string data = object.substr(head.size());
    ASSERT_EQ(data.size(), 37u + 16 + 2 + 32 + 77);
    EXPECT_EQ(object.size(), data.size() + 28 + 2);

    const auto rp_hash = vault::secret_sha256(bytes("example.com"));
    EXPECT_EQ(data.substr(0, 32), text_of(rp_hash.span()));
    EXPECT_EQ(data.substr(32, 5), "\x5d\x00\x00\x00\x00"s);
    EXPECT_EQ(data.substr(37, 16), "\xfd\xb1\x41\xb2\x5d\x84\x44\x3e\x8a\x35\x46\x98\xc2\x05\xa5\x02"s);
    EXPECT_EQ(data.substr(53, 2), "\x00\x20"s);
    EXPECT_EQ(data.substr(55, 32), std::string(made.passkey.credential_id.view()));
    const std::string cose = data.substr(87);
    EXPECT_EQ(cose.substr(0, 10), "\xa5\x01\x02\x03\x26\x20\x01\x21\x58\x20"s);
    EXPECT_EQ(cose.substr(42, 3), "\x22\x58\x20"s);
    // The COSE coordinates are the public key's, which also ends the SubjectPublicKeyInfo.
    const std::string spki = text_of(made.public_key);
    ASSERT_EQ(spki.size(), 91u);
    EXPECT_EQ(spki.substr(26), "\x04"s + cose.substr(10, 32) + cose.substr(45, 32));

    EXPECT_EQ(text_of(made.authenticator_data), data.substr(0, 32) + "\x1d\x00\x00\x00\x00"s);
    EXPECT_TRUE(made.passkey.backup_eligible && made.passkey.backup_state);
    EXPECT_EQ(made.passkey.relying_party, "example.com");
    EXPECT_EQ(made.passkey.username, "alice");
    EXPECT_EQ(made.passkey.user_handle.view(), "user-1");
}

TEST(NewPasskeyTest, CoseKeysOfEdDsaAndRs256)
{
    const NewPasskey eddsa = make({-8});
    const std::string eddsa_data = text_of(eddsa.attestation_object).substr(30);
    ASSERT_EQ(eddsa_data.size(), 37u + 16 + 2 + 32 + 42);
    const std::string eddsa_cose = eddsa_data.substr(87);
    EXPECT_EQ(eddsa_cose.substr(0, 10), "\xa4\x01\x01\x03\x27\x20\x06\x21\x58\x20"s);
    EXPECT_EQ(text_of(eddsa.public_key), "\x30\x2a\x30\x05\x06\x03\x2b\x65\x70\x03\x21\x00"s + eddsa_cose.substr(10));

    const NewPasskey rs256 = make({-257, -7});
    EXPECT_EQ(rs256.algorithm, cose_rs256);
    const std::string object = text_of(rs256.attestation_object);
    // 37 + 16 + 2 + 32 + (1 + 2 + 4 + 1 + 3 + 256 + 1 + 4) = 359 bytes, with a two-byte length head.
    EXPECT_EQ(object.substr(28, 3), "\x59\x01\x67"s);
    const std::string cose = object.substr(31 + 87);
    EXPECT_EQ(cose.substr(0, 10), "\xa4\x01\x03\x03\x39\x01\x00\x20\x59\x01"s);
    EXPECT_EQ(cose.substr(10, 1), "\x00"s);
    EXPECT_EQ(cose.substr(11 + 256), "\x21\x43\x01\x00\x01"s);
}

TEST(NewPasskeyTest, TwoPasskeysForOneSiteDifferInIdAndKeyNotInAuthenticatorData)
{
    const NewPasskey a = make({}), b = make({});
    EXPECT_NE(a.passkey.credential_id, b.passkey.credential_id);
    EXPECT_NE(a.passkey.private_key_pem, b.passkey.private_key_pem);
    EXPECT_NE(a.public_key, b.public_key);
    EXPECT_EQ(a.authenticator_data, b.authenticator_data);
    EXPECT_EQ(a.passkey.credential_id.size(), 32u);
    // The relying party is hashed as given: the caller decides its case.
    EXPECT_NE(make_authenticator_data("Example.com", 0x1d), make_authenticator_data("example.com", 0x1d));
    for (const auto& data : {a.authenticator_data, make_authenticator_data("x", 0xff)})
        EXPECT_EQ(text_of(std::span(data).subspan(33)), std::string(4, '\0'));
}

TEST(NewPasskeyTest, AFailingRandomSourceEndsWithItsTextForEachKind)
{
    // Draw by draw: the key (ES256 may draw again, RSA draws many times), then the credential id.
    for (const std::int64_t algorithm : {cose_es256, cose_eddsa, cose_rs256}) {
        for (const std::size_t working : {std::size_t{0}, std::size_t{1}}) {
            if (algorithm == cose_rs256 && working == 1)
                continue;  // RSA takes an unknown number of draws; the first failing is enough
            testing::FailingRandom random(working);
            const std::int64_t algorithms[] = {algorithm};
            const auto made = new_passkey_key("example.com", "", {}, algorithms, random);
            ASSERT_FALSE(made) << algorithm;
            EXPECT_EQ(made.error().message(), "passkey: the source ran dry") << algorithm;
        }
    }
}

}  // namespace
}  // namespace tarnwick::passkey
