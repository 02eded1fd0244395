/*
 * Checks the ciphers against known vectors and against each other. Stream ciphers are fed zeros,
 * so the output is the bare keystream, and their position runs on from call to call. The CBC
 * ciphers share a parameterized fixture that covers padding, bad ciphertext and the IV, which each
 * call starts from again. The last tests compare the piecewise payload encryptor with a Cipher
 * that gets the same data in one call.
 */
#include <gtest/gtest.h>

#include <array>

#include "format/crypto/cipher.hpp"
#include "format/crypto/cipher_kinds.hpp"
#include "format/crypto/payload_encryptor.hpp"
#include "support/bytes.hpp"

namespace kdbxmill {
namespace {

using testing::hex;
using testing::to_hex;

// For settings that must be accepted. Tests of a refusal call outer_cipher_from_config themselves,
// so that they can look at the error.
std::unique_ptr<Cipher> outer(OuterCipherConfig config, std::span<const std::uint8_t, 32> key,
                              std::span<const std::uint8_t> iv)
{
    auto cipher = outer_cipher_from_config(config, key, iv);
    EXPECT_TRUE(cipher.has_value());
    return std::move(cipher).value();
}

// A failed encryption is recorded here and gives an empty string, which matches none of the
// expected vectors.
std::string encrypt_hex(Cipher& cipher, std::span<const std::uint8_t> data)
{
    auto out = cipher.encrypt(data);
    EXPECT_TRUE(out.has_value());
    return out ? to_hex(out->span()) : "";
}

const std::array<std::uint8_t, 32> zero_key{};
const std::array<std::uint8_t, 16> zero_iv{};

// The last argument of make_chacha20_cipher is an offset in bytes, not blocks; with 64-byte
// blocks, 64 skips block 0.
TEST(ChaCha20, Rfc8439BlockFunction)
{
    std::array<std::uint8_t, 32> key{};
    for (std::size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<std::uint8_t>(i);
    const auto nonce = hex("000000090000004a00000000");
    // Block counter 1 is keystream byte 64.
    auto cipher = make_chacha20_cipher(key, std::span(nonce).first<12>(), 64);
    EXPECT_EQ(encrypt_hex(*cipher, std::array<std::uint8_t, 64>{}),
              "10f1e7e4d13b5915500fdd1fa32071c4c7d1f4c733c068030422aa9ac3d46c4e"
              "d2826446079faa0914c2d705d98b02a2b5129cd1de164eb9cbd083e8a2503c4e");
}

// The outer cipher takes no offset, so its first 64 bytes must be the keystream block with counter
// 0.
TEST(ChaCha20, OuterCipherStartsAtCounterZero)
{
    auto cipher = outer(OuterCipherConfig::ChaCha20, zero_key, std::array<std::uint8_t, 12>{});
    EXPECT_EQ(encrypt_hex(*cipher, std::array<std::uint8_t, 64>{}),
              "76b8e0ada0f13d90405d6ae55386bd28bdd219b8a08ded1aa836efcc8b770dc7"
              "da41597c5157488d7724e03fb8d84a376a43b8f41518a11cc387b669b2ee6586");
}

// The wrong length is refused while the cipher is built, unlike the CBC ciphers, which report it
// on first use. The lengths 11 and 13 lie right beside the valid one, and 16 would suit a CBC
// cipher.
TEST(ChaCha20, OuterCipherNeedsTwelveByteNonce)
{
    for (const std::size_t length : {0, 8, 11, 13, 16}) {
        const std::vector<std::uint8_t> iv(length);
        auto cipher = outer_cipher_from_config(OuterCipherConfig::ChaCha20, zero_key, iv);
        ASSERT_FALSE(cipher.has_value()) << length;
        EXPECT_EQ(message(cipher.error()), "Invalid Length");
    }
}

TEST(ChaCha20DeathTest, EndOfKeystream)
{
    const std::array<std::uint8_t, 12> nonce{};
    // The block counter has 32 bits, so the keystream holds 2^32 blocks of 64 bytes, which is 2^38
    // bytes.
    const std::uint64_t end = std::uint64_t{1} << 38;
    // Leaves exactly ten bytes. Using them all is allowed, and so is an empty call at the very
    // end; one byte more must stop the program.
    auto cipher = make_chacha20_cipher(zero_key, nonce, end - 10);
    EXPECT_TRUE(cipher->encrypt(std::array<std::uint8_t, 10>{}).has_value());
    EXPECT_TRUE(cipher->encrypt({}).has_value());
    // The statement runs in a child process, so its death does not end the test program.
    EXPECT_DEATH((void)cipher->encrypt(std::array<std::uint8_t, 1>{}), "end of keystream reached");
}

TEST(Salsa20, EcryptVector)
{
    std::array<std::uint8_t, 32> key{};
    key[0] = 0x80;
    auto cipher = make_salsa20_cipher(key, std::array<std::uint8_t, 8>{});
    EXPECT_EQ(encrypt_hex(*cipher, std::array<std::uint8_t, 64>{}),
              "e3be8fdd8beca2e3ea8ef9475b29a6e7003951e1097a5c38d23b7a5fad9f6844"
              "b22c97559e2723c7cbbd3fe4fc8d9a0744652a83e72a9c461876af4d7ef1a117");
}

// The stream key may have any length here, even none, since the cipher's own key is derived from
// it. Plain leaves the data as it is, so its "keystream" is all zeros.
TEST(InnerCipher, KeysDerivedFromStreamKey)
{
    const auto stream_key = testing::bytes_of("inner stream key");
    const std::array<std::uint8_t, 24> zeros{};
    struct Case {
        InnerCipherConfig config;
        std::vector<std::uint8_t> key;
        const char* keystream;
    };
    const Case cases[] = {
        {InnerCipherConfig::Salsa20, stream_key, "b4329824d34e7a89ff2da179f7ca735a231631d420d48fcc"},
        {InnerCipherConfig::ChaCha20, stream_key, "c489a65ba27e29b316fe8d8cf8ed761cafed87385f894fcb"},
        {InnerCipherConfig::ChaCha20, {}, "6715bc3a46bcc0b9ecfabaa1e086495ff1194473131751df"},
        {InnerCipherConfig::Plain, stream_key, "000000000000000000000000000000000000000000000000"},
    };
    for (const auto& c : cases) {
        auto cipher = inner_cipher_from_config(c.config, c.key);
        EXPECT_EQ(encrypt_hex(*cipher, zeros), c.keystream) << static_cast<int>(c.config);
    }
}

// One call over the whole text sets the expected result, and a second cipher with the same key
// must reach it in four calls.
TEST(InnerCipher, StreamContinuesAcrossCalls)
{
    const auto data = testing::bytes_of("first protected value, then a second one, then the third");
    for (const auto config : {InnerCipherConfig::Salsa20, InnerCipherConfig::ChaCha20}) {
        const auto key = hex("0102030405");
        auto whole = inner_cipher_from_config(config, key);
        const auto expected = whole->encrypt(data).value();

        // Pieces of odd sizes crossing 64-byte block edges, an empty one, encrypt and decrypt
        // alternating: the keystream runs on regardless.
        auto split = inner_cipher_from_config(config, key);
        SecretBytes joined;
        const std::span<const std::uint8_t> all(data);
        // The pieces are bytes 0 to 4, none, 5 to 44, and the rest from 45. Encrypting and
        // decrypting are the same XOR with the keystream, so the two may be mixed as long as the
        // order of the bytes is kept.
        joined.extend(split->encrypt(all.first(5)).value().span());
        joined.extend(split->decrypt(all.subspan(5, 0)).value().span());
        joined.extend(split->decrypt(all.subspan(5, 40)).value().span());
        joined.extend(split->encrypt(all.subspan(45)).value().span());
        EXPECT_EQ(joined, expected);

        // `whole` and `split` have already moved along their keystreams, so reading the text back
        // needs a cipher at the start.
        auto fresh = inner_cipher_from_config(config, key);
        EXPECT_EQ(fresh->decrypt(expected.span()).value().view(), std::string_view("first protected value, then a second one, then the third"));
    }
}

// The same key and input must give different output, which would catch both settings leading to
// one cipher.
TEST(InnerCipher, Salsa20AndChaCha20Differ)
{
    const auto key = hex("00");
    const std::array<std::uint8_t, 32> zeros{};
    EXPECT_NE(encrypt_hex(*inner_cipher_from_config(InnerCipherConfig::Salsa20, key), zeros),
              encrypt_hex(*inner_cipher_from_config(InnerCipherConfig::ChaCha20, key), zeros));
}

// The published vector has no padding, so only the first 32 of the 48 bytes are compared with it;
// decrypting then checks the padding block as well.
TEST(Aes256Cbc, Sp800_38aVector)
{
    const auto key = hex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
    const auto iv = hex("000102030405060708090a0b0c0d0e0f");
    auto cipher = outer(OuterCipherConfig::AES256, std::span(key).first<32>(), iv);
    const auto plain = hex("6bc1bee22e409f96e93d7e117393172a ae2d8a571e03ac9c9eb76fac45af8e51");
    const auto sealed = cipher->encrypt(plain).value();
    ASSERT_EQ(sealed.size(), 48u);  // a whole block of padding follows
    EXPECT_EQ(to_hex(sealed.span().first(32)),
              "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d");
    EXPECT_EQ(to_hex(cipher->decrypt(sealed.span()).value().span()), to_hex(plain));
}

// With a zero IV the XOR of CBC changes nothing in the first block, so it shows the bare Twofish
// encryption of a zero block. The padding block after it is ignored.
TEST(TwofishCbc, ZeroKeyVector)
{
    auto cipher = outer(OuterCipherConfig::Twofish, zero_key, zero_iv);
    const auto sealed = cipher->encrypt(std::array<std::uint8_t, 16>{}).value();
    EXPECT_EQ(to_hex(sealed.span().first(16)), "57ff739d4dc92c1bd7fc01700cc8216f");
}

// Runs each of its tests once with AES-256 and once with Twofish, on a new cipher each time.
class CbcCipherTest : public ::testing::TestWithParam<OuterCipherConfig> {
protected:
    std::unique_ptr<Cipher> cipher = outer(GetParam(), zero_key, hex("00112233445566778899aabbccddeeff"));

    // A ciphertext block whose decryption is exactly the given 16 bytes: the first block of an
    // encryption, since CBC's first block does not depend on what follows.
    std::vector<std::uint8_t> block_decrypting_to(std::string_view plain_hex)
    {
        // Decryption starts from the same IV, so this block alone opens to `plain_hex` and its
        // last bytes are read as padding. The padding block that encryption added is cut off.
        const auto sealed = cipher->encrypt(hex(plain_hex)).value();
        return {sealed.data(), sealed.data() + 16};
    }
};

// Padding is always added, 1 to 16 bytes of it: 15 bytes give 16, 16 give 32 and 100 give 112.
TEST_P(CbcCipherTest, PaddingLengths)
{
    for (const std::size_t length : {0, 1, 15, 16, 17, 31, 32, 100}) {
        const std::vector<std::uint8_t> plain(length, 0x5A);
        const auto sealed = cipher->encrypt(plain).value();
        EXPECT_EQ(sealed.size(), length / 16 * 16 + 16) << length;
        const auto opened = cipher->decrypt(sealed.span()).value();
        EXPECT_EQ(to_hex(opened.span()), to_hex(plain)) << length;
    }
}

// Wrong lengths and wrong padding bytes must give one and the same message. The first three
// entries are not a positive number of whole blocks; the others are one block each with a broken
// ending.
TEST_P(CbcCipherTest, BadCiphertextIsAPaddingError)
{
    const std::vector<std::vector<std::uint8_t>> bad{
        {},
        std::vector<std::uint8_t>(15),
        std::vector<std::uint8_t>(33),
        block_decrypting_to("000102030405060708090a0b0c0d0e00"),  // pad byte 0
        block_decrypting_to("000102030405060708090a0b0c0d0e11"),  // pad byte 17
        block_decrypting_to("000102030405060708090a0b0c0d0302"),  // 02 after 03
        block_decrypting_to("0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f10"),  // 16 claimed, first byte differs
    };
    for (const auto& ciphertext : bad) {
        auto opened = cipher->decrypt(ciphertext);
        ASSERT_FALSE(opened.has_value()) << to_hex(ciphertext);
        EXPECT_EQ(message(opened.error()), "Padding error");
    }
}

// The ending 02 02 takes two bytes off and leaves 14. A block of sixteen 10 bytes is padding
// throughout and leaves nothing.
TEST_P(CbcCipherTest, ValidPaddingIsRemoved)
{
    EXPECT_EQ(to_hex(cipher->decrypt(block_decrypting_to("000102030405060708090a0b0c0d0202")).value().span()),
              "000102030405060708090a0b0c0d");
    EXPECT_EQ(cipher->decrypt(block_decrypting_to("10101010101010101010101010101010")).value().size(), 0u);
}

// Building succeeds with a 12-byte IV, and the error comes from encrypt or decrypt.
TEST_P(CbcCipherTest, IvCheckedOnFirstUse)
{
    const std::array<std::uint8_t, 12> short_iv{};
    auto built = outer_cipher_from_config(GetParam(), zero_key, short_iv);
    ASSERT_TRUE(built.has_value());
    auto sealed = (*built)->encrypt(std::array<std::uint8_t, 4>{});
    ASSERT_FALSE(sealed.has_value());
    EXPECT_EQ(message(sealed.error()), "Invalid Length");
    // The input is one whole block, so the message can only be about the IV; a bad ciphertext
    // length would read "Padding error".
    EXPECT_EQ(message((*built)->decrypt(std::array<std::uint8_t, 16>{}).error()), "Invalid Length");
}

// Unlike the stream ciphers, no state is carried over, so the same text encrypts to the same bytes
// twice.
TEST_P(CbcCipherTest, EachCallStartsFromTheIv)
{
    const auto plain = hex("000102030405060708090a0b0c0d0e0f");
    EXPECT_EQ(encrypt_hex(*cipher, plain), encrypt_hex(*cipher, plain));
}

// ChaCha20 is left out because it adds no padding and checks its nonce when built.
INSTANTIATE_TEST_SUITE_P(Outer, CbcCipherTest,
                         ::testing::Values(OuterCipherConfig::AES256, OuterCipherConfig::Twofish));

// The payload encrypted in pieces of every awkward size (empty, short of a block, across block
// edges, many blocks at once) is the ciphertext of the pieces joined, for every outer cipher;
// a CBC payload of whole blocks gains its padding block only at the end.
TEST(PayloadEncryptor, PiecesEncryptAsTheirConcatenation)
{
    std::array<std::uint8_t, 32> key{};
    for (std::size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<std::uint8_t>(3 * i + 1);
    std::vector<std::uint8_t> data(5000);
    // `i * 7` alone would repeat every 256 bytes; the slow second term breaks that, so byte 0 is 0
    // and byte 256 is 1.
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    // Sizes of the first calls; whatever remains goes into one last call. An empty list therefore
    // means a single call, and {2500, 0, 2499} leaves one byte of 5000.
    const std::vector<std::vector<std::size_t>> cuts = {
        {}, {0}, {1}, {15}, {16}, {17}, {1, 1, 1, 13, 16, 0, 31}, {4095}, {4096}, {2500, 0, 2499},
    };
    struct Case {
        OuterCipherConfig config;
        std::vector<std::uint8_t> iv;
    };
    const Case ciphers[] = {{OuterCipherConfig::AES256, std::vector<std::uint8_t>(16, 9)},
                              {OuterCipherConfig::Twofish, std::vector<std::uint8_t>(16, 8)},
                              {OuterCipherConfig::ChaCha20, std::vector<std::uint8_t>(12, 7)}};
    for (const Case& cipher : ciphers) {
        // The first three sizes are whole blocks, where CBC adds a full padding block; 5000 leaves
        // 8 bytes over.
        for (const std::size_t size : {std::size_t{0}, std::size_t{16}, std::size_t{4096}, data.size()}) {
            const std::span<const std::uint8_t> whole = std::span(data).first(size);
            // A new cipher for each size, as a ChaCha20 one would carry on in its keystream.
            const SecretBytes expected = outer(cipher.config, key, cipher.iv)->encrypt(whole).value();
            for (const auto& pieces : cuts) {
                SCOPED_TRACE(::testing::Message() << "cipher " << static_cast<int>(cipher.config) << ", size " << size
                                                  << ", first cut " << (pieces.empty() ? 0 : pieces[0]));
                auto encryptor = outer_encryptor_from_config(cipher.config, key, cipher.iv).value();
                std::vector<std::uint8_t> out = {0xAA};  // what was there stays in front
                std::span<const std::uint8_t> rest = whole;
                for (const std::size_t n : pieces) {
                    // Cuts longer than what is left shrink to fit, down to empty calls for size 0.
                    const std::size_t take = std::min(n, rest.size());
                    encryptor->encrypt(rest.first(take), out);
                    rest = rest.subspan(take);
                }
                encryptor->encrypt(rest, out);
                // Has to come last, after all the data. For an empty CBC payload this is where the
                // whole output, one padding block, comes from.
                encryptor->finish(out);
                ASSERT_EQ(out.front(), 0xAA);
                EXPECT_EQ(to_hex(std::span(out).subspan(1)), to_hex(expected.span()));
            }
        }
    }
}

// The encryptor checks the IV length while it is built, for CBC too, where a Cipher would wait
// until its first use.
TEST(PayloadEncryptor, RefusesWhatTheCipherRefuses)
{
    EXPECT_EQ(outer_encryptor_from_config(OuterCipherConfig::AES256, zero_key, std::array<std::uint8_t, 12>{}).error(),
              CryptographyError::InvalidLength);
    EXPECT_EQ(outer_encryptor_from_config(OuterCipherConfig::ChaCha20, zero_key, zero_iv).error(),
              CryptographyError::InvalidLength);
}

}  // namespace
}  // namespace kdbxmill
