// Passkey keys written as PKCS#8 PEM and read back, other programs' key files read, and the forms
// the reader refuses.

#include <gtest/gtest.h>

#include <algorithm>

#include "passkey/botan_keys.hpp"
#include "passkey/new_passkey.hpp"
#include "passkey/pkcs8.hpp"
#include "passkey/sign.hpp"
#include "passkey_test_keys.hpp"
#include "text/base64_lenient.hpp"

namespace tarnwick::passkey {
namespace {

using namespace std::string_literals;
using testing::bytes;
using testing::key_file;

PasskeyKey read(std::string_view text)
{
    auto key = parse_passkey_key(text);
    EXPECT_TRUE(key) << text;
    return key ? std::move(*key) : PasskeyKey(eddsa_key(std::array<std::uint8_t, 32>{}));
}

bool unreadable(std::string_view text)
{
    const auto key = parse_passkey_key(text);
    return !key && std::holds_alternative<vault::PasskeyError::UnreadableKey>(key.error().value);
}

PasskeyKey made(std::int64_t algorithm)
{
    kdbxmill::OsRandom random;
    const std::int64_t algorithms[] = {algorithm};
    auto passkey = new_passkey_key("example.com", "alice", bytes("u"), algorithms, random);
    EXPECT_TRUE(passkey);
    return read(passkey->passkey.private_key_pem.view());
}

std::string der_of(const PasskeyKey& key)
{
    return std::string(passkey_key_der(key).view());
}

TEST(PasskeyPkcs8Test, EachKindWrittenAndReadBackIsTheSameKey)
{
    for (const std::int64_t algorithm : {cose_es256, cose_eddsa, cose_rs256}) {
        const PasskeyKey key = made(algorithm);
        const kdbxmill::SecretText pem = passkey_key_pem(key);
        const PasskeyKey again = read(pem.view());
        EXPECT_EQ(cose_algorithm(again), algorithm);
        EXPECT_EQ(der_of(again), der_of(key));
        EXPECT_EQ(passkey_key_pem(again), pem);
    }
}

TEST(PasskeyPkcs8Test, PemHasTheMarkersSixtyFourCharacterLinesAndAFinalLineFeed)
{
    const kdbxmill::SecretText pem = passkey_key_pem(made(cose_rs256));
    const std::string_view text = pem.view();
    ASSERT_TRUE(text.starts_with("-----BEGIN PRIVATE KEY-----\n"));
    ASSERT_TRUE(text.ends_with("\n-----END PRIVATE KEY-----\n"));
    EXPECT_EQ(text.find('\r'), std::string_view::npos);
    std::vector<std::size_t> lengths;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        lengths.push_back(end - at);
        at = end + 1;
    }
    ASSERT_GT(lengths.size(), 3u);
    for (std::size_t k = 1; k + 2 < lengths.size(); ++k)
        EXPECT_EQ(lengths[k], 64u) << k;
    EXPECT_GT(lengths[lengths.size() - 2], 0u);
    EXPECT_LE(lengths[lengths.size() - 2], 64u);
}

// The exact DER the writer gives a P-256 and an Ed25519 key.
TEST(PasskeyPkcs8Test, DerLayoutOfP256AndEd25519)
{
    std::array<std::uint8_t, 32> one{};
    one[31] = 1;  // the scalar 1: its public point is the generator
    const std::string p256 = der_of(PasskeyKey(es256_key(one)));
    const std::string p256_head = "\x30\x81\x87\x02\x01\x00\x30\x13\x06\x07\x2a\x86\x48\xce\x3d\x02\x01\x06\x08\x2a\x86"
                                  "\x48\xce\x3d\x03\x01\x07\x04\x6d\x30\x6b\x02\x01\x01\x04\x20"s;
    ASSERT_EQ(p256.size(), 0x8au);
    EXPECT_EQ(p256.substr(0, p256_head.size()), p256_head);
    EXPECT_EQ(p256.substr(p256_head.size(), 32), std::string(31, '\0') + "\x01");
    EXPECT_EQ(p256.substr(p256_head.size() + 32, 5), "\xa1\x44\x03\x42\x00"s);
    // The generator's x coordinate begins 6B 17 D1 F2.
    EXPECT_EQ(p256.substr(p256_head.size() + 37, 5), "\x04\x6b\x17\xd1\xf2");

    const std::array<std::uint8_t, 32> seed{};
    const std::string ed25519 = der_of(PasskeyKey(eddsa_key(seed)));
    EXPECT_EQ(ed25519, "\x30\x2e\x02\x01\x00\x30\x05\x06\x03\x2b\x65\x70\x04\x22\x04\x20"s + std::string(32, '\0'));
}

TEST(PasskeyPkcs8Test, TextAroundAndInsideTheMarkersIsReadLeniently)
{
    const std::string clean = key_file("p256.pem");
    const std::string expected = der_of(read(clean));
    std::string windows;
    for (const char c : clean)
        windows += c == '\n' ? std::string("\r\n") : std::string(1, c);
    std::string body = clean.substr(clean.find('\n') + 1);
    body = body.substr(0, body.find("-----END"));
    const std::string begin_only = clean.substr(0, clean.find("-----END"));
    const std::string cases[] = {
        windows,
        "some words before it\n\n" + clean,
        "-----BEGIN PRIVATE KEY-----\n\n\n" + body + "\n\n-----END PRIVATE KEY-----\n",
        body,                          // only the base64
        std::string(begin_only),       // a begin line and no end line
    };
    for (const std::string& text : cases)
        EXPECT_EQ(der_of(read(text)), expected) << text;
}

TEST(PasskeyPkcs8Test, OtherProgramsKeysOfTheThreeKindsAreRead)
{
    struct Case {
        std::string_view file;
        std::int16_t algorithm;
    };
    for (const Case c : {Case{"p256.pem", cose_es256}, Case{"p256_no_public.pem", cose_es256},
                         Case{"ed25519.pem", cose_eddsa}, Case{"rsa_2048.pem", cose_rs256},
                         Case{"rsa_4096.pem", cose_rs256}}) {
        const PasskeyKey key = read(key_file(c.file));
        EXPECT_EQ(cose_algorithm(key), c.algorithm) << c.file;
        const auto signature = passkey_sign(key, bytes("message"));
        ASSERT_TRUE(signature) << c.file;
        EXPECT_TRUE(passkey_signature_verifies(key, bytes("message"), *signature)) << c.file;
    }
}

TEST(PasskeyPkcs8Test, ForeignCurvesKeyTypesAndOversizedOrMultiPrimeRsaAreUnreadable)
{
    for (const std::string_view file : {"p256_explicit.pem", "p256_sec1.pem", "p384.pem", "secp256k1.pem",
                                        "x25519.pem", "rsa_pss.pem", "rsa_4097.pem", "rsa_8192.pem",
                                        "rsa_3primes.pem"})
        EXPECT_TRUE(unreadable(key_file(file))) << file;
    EXPECT_TRUE(unreadable(""));
    EXPECT_TRUE(unreadable("-----BEGIN PRIVATE KEY-----\nnot base64!\n-----END PRIVATE KEY-----\n"));
    EXPECT_TRUE(unreadable("YWJj"));
    // Two blocks: the text between the first begin and the last end line is not one key.
    const std::string one = key_file("p256.pem");
    EXPECT_TRUE(unreadable(one + one));
    const auto text = vault::PasskeyError{vault::PasskeyError::UnreadableKey{}}.message();
    EXPECT_EQ(text, "this passkey's key is not ES256, EdDSA or RS256, or cannot be read");
}

// The public point embedded in a P-256 key must be the scalar's own.
TEST(PasskeyPkcs8Test, P256KeyWithAnotherScalarsPublicPointIsUnreadable)
{
    const PasskeyKey a = made(cose_es256), b = made(cose_es256);
    std::string der = der_of(a);
    const auto& point_a = std::get<Es256Key>(a).public_point;
    const auto& point_b = std::get<Es256Key>(b).public_point;
    const std::string text_a(point_a.begin(), point_a.end()), text_b(point_b.begin(), point_b.end());
    const std::size_t at = der.find(text_a);
    ASSERT_NE(at, std::string::npos);
    EXPECT_TRUE(passkey_key_from_der(bytes(der)));
    der.replace(at, text_a.size(), text_b);
    EXPECT_FALSE(passkey_key_from_der(bytes(der)));
}

// Truncated and padded documents, and DER's length rules.
TEST(PasskeyPkcs8Test, MalformedDerIsUnreadable)
{
    const std::string der = der_of(made(cose_es256));
    for (std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{2}, der.size() / 2, der.size() - 1})
        EXPECT_FALSE(passkey_key_from_der(bytes(der.substr(0, cut)))) << cut;
    EXPECT_FALSE(passkey_key_from_der(bytes(der + std::string(1, '\0'))));
    // The outer length 0x87 written in the long form with two octets is not DER.
    std::string long_form = der;
    long_form.replace(0, 3, "\x30\x82\x00\x87"s);
    EXPECT_FALSE(passkey_key_from_der(bytes(long_form)));
    // A scalar of zero is not a key.
    std::string zero = der;
    zero.replace(36, 32, std::string(32, '\0'));
    EXPECT_FALSE(passkey_key_from_der(bytes(zero)));
}

}  // namespace
}  // namespace tarnwick::passkey
