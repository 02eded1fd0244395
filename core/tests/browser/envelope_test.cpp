/*
 * Checks the sealing of messages from its parts up to the whole: the reply nonce, the strict
 * base64 forms, then the key exchange and the boxes. A client played with libsodium's own
 * functions opens what seal_message makes, so the format is compared with an independent
 * implementation. The refusals matter as much: a malformed text or a box that does not fit its
 * keys and nonce gives an empty result.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include <sodium.h>

#include "browser/envelope.hpp"

namespace tarnwick::browser {
namespace {

std::string base64_of(std::vector<std::uint8_t> bytes)
{
    return encode_base64(bytes);
}

// 24 bytes: the given ones first, zeros after them.
std::vector<std::uint8_t> nonce_of(std::initializer_list<std::uint8_t> first)
{
    std::vector<std::uint8_t> nonce(first);
    nonce.resize(24, 0);
    return nonce;
}

TEST(Envelope, TheReplyNonceIsTheRequestNoncePlusOneLittleEndian)
{
    // The first byte is the lowest. In the fourth case both 0xFF bytes wrap to 0x00 and the carry
    // turns the third byte from 0x07 into 0x08, where it stops. A nonce of 0xFF bytes throughout
    // wraps to zeros and is not an error.
    const struct {
        std::vector<std::uint8_t> request;
        std::vector<std::uint8_t> reply;
    } cases[] = {
        {std::vector<std::uint8_t>(24, 0xFF), std::vector<std::uint8_t>(24, 0x00)},
        {nonce_of({0xFF}), nonce_of({0x00, 0x01})},
        {nonce_of({0x00, 0x01}), nonce_of({0x01, 0x01})},
        {nonce_of({0xFF, 0xFF, 0x07, 0x07}), nonce_of({0x00, 0x00, 0x08, 0x07})},
        {nonce_of({}), nonce_of({0x01})},
    };
    for (const auto& c : cases)
        EXPECT_EQ(increment_nonce(base64_of(c.request)), base64_of(c.reply));
}

TEST(Envelope, NoncesAndKeysMustBeCanonicalBase64OfTheirLength)
{
    const std::string nonce24 = base64_of(std::vector<std::uint8_t>(24, 1));
    EXPECT_TRUE(increment_nonce(nonce24));
    // The text length alone cannot decide: 23 bytes encode to 32 characters, just as 24 do, so the
    // decoded bytes have to be counted. The last three cases add whitespace, which must not be
    // skipped.
    const std::string refused[] = {
        base64_of(std::vector<std::uint8_t>(23, 1)),
        base64_of(std::vector<std::uint8_t>(25, 1)),
        "",
        nonce24 + " ",
        " " + nonce24,
        "AQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEB\n",
    };
    for (const std::string& text : refused)
        EXPECT_FALSE(increment_nonce(text)) << text;
    // Padding must be present and canonical, and the bits after the last byte zero.
    EXPECT_TRUE(decode_base64("AQ=="));
    EXPECT_FALSE(decode_base64("AQ"));
    EXPECT_FALSE(decode_base64("AQ="));
    // AQ and AR both begin with the byte 0x01, but R leaves a 1 in the four unused bits. Accepting
    // it would give one byte two spellings.
    EXPECT_FALSE(decode_base64("AR=="));
    EXPECT_FALSE(decode_base64("AQ==="));
    EXPECT_FALSE(decode_base64("A-8="));  // the URL-safe alphabet is not base64 here
}

TEST(Envelope, SealedMessagesOpenWithTheOtherSidesKeysOnly)
{
    ASSERT_GE(sodium_init(), 0);
    PublicKey client_public{};
    std::array<std::uint8_t, 32> client_secret{};
    crypto_box_keypair(client_public.data(), client_secret.data());
    const ConnectionKeys keys = exchange_keys(encode_base64(client_public), client_public);
    ASSERT_TRUE(keys.box_key);
    EXPECT_EQ(keys.client_key_text, encode_base64(client_public));
    // The secret key is clamped as an X25519 key and the public key derived from it.
    EXPECT_EQ(keys.server_secret.data()[0] & 7, 0);
    // The mask keeps the top two bits of the last byte: clamping clears the highest and sets the
    // next, which leaves 0x40.
    EXPECT_EQ(keys.server_secret.data()[31] & 0xC0, 0x40);
    PublicKey derived{};
    crypto_scalarmult_base(derived.data(), keys.server_secret.data());
    EXPECT_EQ(derived, keys.server_public);

    const std::string nonce = base64_of(std::vector<std::uint8_t>(24, 9));
    const std::string_view text = R"({"action":"get-logins"})";
    const std::optional<std::string> sealed =
        seal_message(keys, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, nonce);
    ASSERT_TRUE(sealed);
    // The client opens it with crypto_box_open_easy: tag first, then the ciphertext.
    std::vector<std::uint8_t> box = *decode_base64(*sealed);
    // The text has 23 bytes and the tag 16, so the box has 39.
    ASSERT_EQ(box.size(), text.size() + crypto_box_MACBYTES);
    std::vector<std::uint8_t> plain(text.size());
    const std::vector<std::uint8_t> n(24, 9);
    ASSERT_EQ(crypto_box_open_easy(plain.data(), box.data(), box.size(), n.data(), keys.server_public.data(),
                                   client_secret.data()),
              0);
    EXPECT_EQ(std::string(plain.begin(), plain.end()), text);
    // Both sides derive the same box key, so the server's keys also open what they sealed.
    EXPECT_EQ(open_message(keys, *sealed, nonce)->view(), text);

    // A changed byte, another nonce, a cut box, another key: nothing opens.
    box[20] ^= 1;
    // Byte 20 lies behind the 16 tag bytes, so this changes the ciphertext and the tag no longer
    // fits.
    EXPECT_FALSE(open_message(keys, encode_base64(box), nonce));
    EXPECT_FALSE(open_message(keys, *sealed, base64_of(std::vector<std::uint8_t>(24, 8))));
    // At 15 bytes the box is shorter than a tag.
    EXPECT_FALSE(open_message(keys, encode_base64(std::vector<std::uint8_t>(15, 0)), nonce));
    // A second exchange with the same client key makes a new server key pair, and with it another
    // box key.
    const ConnectionKeys other = exchange_keys(encode_base64(client_public), client_public);
    EXPECT_FALSE(open_message(other, *sealed, nonce));
    EXPECT_FALSE(open_message(keys, *sealed, "not base64"));
}

TEST(Envelope, AClientKeyOfSmallOrderGivesKeysThatNeitherOpenNorSeal)
{
    const PublicKey zero{};
    const ConnectionKeys keys = exchange_keys(encode_base64(zero), zero);
    // The exchange still returns an object, so the missing box_key is the sign of failure that
    // sealing and opening must both respect.
    EXPECT_FALSE(keys.box_key);
    const std::string nonce = base64_of(std::vector<std::uint8_t>(24, 0));
    EXPECT_FALSE(seal_message(keys, {}, nonce));
    EXPECT_FALSE(open_message(keys, encode_base64(std::vector<std::uint8_t>(16, 0)), nonce));
}

}  // namespace
}  // namespace tarnwick::browser
