// Signatures of the three kinds: the published Ed25519 (RFC 8032, section 7.1) and deterministic
// ECDSA P-256 with SHA-256 (RFC 6979, A.2.5) vectors as fixed outputs, and the encodings.

#include <gtest/gtest.h>

#include <string>

#include "passkey/new_passkey.hpp"
#include "passkey/pkcs8.hpp"
#include "passkey/sign.hpp"
#include "passkey_test_keys.hpp"

namespace tarnwick::passkey {
namespace {

using testing::bytes;

std::vector<std::uint8_t> from_hex(std::string_view hex)
{
    std::vector<std::uint8_t> out;
    for (std::size_t at = 0; at + 1 < hex.size(); at += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(at, 2)), nullptr, 16)));
    return out;
}

std::string to_hex(std::span<const std::uint8_t> bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (const std::uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

template <std::size_t N>
std::array<std::uint8_t, N> fixed(std::string_view hex)
{
    const auto bytes = from_hex(hex);
    std::array<std::uint8_t, N> out{};
    std::copy(bytes.begin(), bytes.end(), out.begin());
    return out;
}

TEST(PasskeySignTest, Ed25519VectorsOfRfc8032)
{
    struct Vector {
        std::string_view seed, public_key, message, signature;
    };
    const Vector vectors[] = {
        {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
         "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
         "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe2465"
         "5141438e7a100b"},
        {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
         "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
         "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb0"
         "0d291612bb0c00"},
        {"c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
         "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
         "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc0"
         "27beceea1ec40a"},
    };
    for (const Vector& v : vectors) {
        const PasskeyKey key(eddsa_key(fixed<32>(v.seed)));
        EXPECT_EQ(to_hex(std::get<EdDsaKey>(key).public_key), v.public_key);
        const auto signature = passkey_sign(key, from_hex(v.message));
        ASSERT_TRUE(signature);
        EXPECT_EQ(to_hex(*signature), v.signature);
        EXPECT_TRUE(passkey_signature_verifies(key, from_hex(v.message), *signature));
    }
}

// r and s of a DER SEQUENCE of two INTEGERs, each as 32 bytes of hex.
std::pair<std::string, std::string> r_and_s(const std::vector<std::uint8_t>& der)
{
    EXPECT_EQ(der[0], 0x30);
    EXPECT_EQ(der[1], der.size() - 2);
    std::vector<std::string> numbers;
    for (std::size_t at = 2; at < der.size();) {
        EXPECT_EQ(der[at], 0x02);
        std::size_t length = der[at + 1];
        std::size_t start = at + 2;
        if (der[start] == 0) {
            ++start;
            --length;
        }
        std::string hex = to_hex(std::span(der).subspan(start, length));
        numbers.push_back(std::string(64 - hex.size(), '0') + hex);
        at = start + length;
    }
    EXPECT_EQ(numbers.size(), 2u);
    return {numbers.at(0), numbers.at(1)};
}

TEST(PasskeySignTest, DeterministicEcdsaVectorsOfRfc6979)
{
    const PasskeyKey key(es256_key(fixed<32>("c9afa9d845ba75166b5c215767b1d6934e50c3db36e89b127b8a622b120f6721")));
    EXPECT_EQ(to_hex(std::get<Es256Key>(key).public_point),
              "0460fed4ba255a9d31c961eb74c6356d68c049b8923b61fa6ce669622e60f29fb6"
              "7903fe1008b8bc99a41ae9e95628bc64f2f1b20c2d7e9f5177a3c294d4462299");
    struct Vector {
        std::string_view message, r, s;
    };
    const Vector vectors[] = {
        {"sample", "efd48b2aacb6a8fd1140dd9cd45e81d69d2c877b56aaf991c34d0ea84eaf3716",
         "f7cb1c942d657c41d436c7a1b6e29f65f3e900dbb9aff4064dc4ab2f843acda8"},
        {"test", "f1abb023518351cd71d881567b1ea663ed3efcf6c5132b354f28d3b0b7d38367",
         "019f4113742a2b14bd25926b49c649155f267e60d3814b4c0cc84250e46f0083"},
    };
    for (const Vector& v : vectors) {
        const auto signature = passkey_sign(key, bytes(v.message));
        ASSERT_TRUE(signature);
        EXPECT_EQ(r_and_s(*signature), std::make_pair(std::string(v.r), std::string(v.s))) << v.message;
        // Deterministic: the same message signs the same way again.
        EXPECT_EQ(passkey_sign(key, bytes(v.message)).value(), *signature);
        EXPECT_TRUE(passkey_signature_verifies(key, bytes(v.message), *signature));
    }
}

TEST(PasskeySignTest, SignatureSizesAndAFlippedByteFailsEveryKind)
{
    kdbxmill::OsRandom random;
    for (const std::int64_t algorithm : {cose_es256, cose_eddsa, cose_rs256}) {
        const std::int64_t algorithms[] = {algorithm};
        const auto made = new_passkey_key("example.com", "", {}, algorithms, random);
        ASSERT_TRUE(made);
        const auto key = parse_passkey_key(made->passkey.private_key_pem.view());
        ASSERT_TRUE(key);
        for (const std::string_view message : {"", "a message", "another message"}) {
            auto signature = passkey_sign(*key, bytes(message));
            ASSERT_TRUE(signature);
            if (algorithm == cose_eddsa)
                EXPECT_EQ(signature->size(), 64u);
            else if (algorithm == cose_rs256)
                EXPECT_EQ(signature->size(), 256u);
            else
                EXPECT_TRUE(signature->size() >= 8 && signature->size() <= 72 && (*signature)[0] == 0x30);
            EXPECT_TRUE(passkey_signature_verifies(*key, bytes(message), *signature));
            EXPECT_FALSE(passkey_signature_verifies(*key, bytes("other"), *signature));
            (*signature)[signature->size() / 2] ^= 0x01;
            EXPECT_FALSE(passkey_signature_verifies(*key, bytes(message), *signature)) << algorithm;
            signature->pop_back();
            EXPECT_FALSE(passkey_signature_verifies(*key, bytes(message), *signature)) << algorithm;
        }
    }
}

}  // namespace
}  // namespace tarnwick::passkey
