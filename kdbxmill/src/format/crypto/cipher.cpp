/*
 * Turns a cipher setting, a key and an IV or stream key into a ready Cipher object. The outer path
 * passes the given key on as it is and returns an error itself only for a ChaCha20 nonce of the
 * wrong length. The inner path first hashes its stream key down to the size the cipher takes.
 */
#include "format/crypto/cipher.hpp"

#include <array>

#include "format/crypto/cipher_kinds.hpp"
#include "format/crypto/digest.hpp"
#include "util/panic.hpp"

namespace kdbxmill {

namespace {

// The published nonce of the KDBX Salsa20 inner stream.
constexpr std::array<std::uint8_t, 8> salsa20_inner_nonce{0xE8, 0x30, 0x09, 0x4B, 0x97, 0x20, 0x5D, 0x2A};

}  // namespace

Result<std::unique_ptr<Cipher>, CryptographyError> outer_cipher_from_config(
    OuterCipherConfig config, std::span<const std::uint8_t, 32> key, std::span<const std::uint8_t> iv)
{
    switch (config) {
    case OuterCipherConfig::AES256:
        return make_aes256_cipher(key, iv);
    case OuterCipherConfig::Twofish:
        return make_twofish_cipher(key, iv);
    case OuterCipherConfig::ChaCha20:
        // Must come before iv.first<12>(), which is undefined on a shorter span.
        if (iv.size() != 12)
            return fail(CryptographyError::InvalidLength);
        return make_chacha20_cipher(key, iv.first<12>());
    }
    panic("unknown outer cipher");
}

std::unique_ptr<Cipher> inner_cipher_from_config(InnerCipherConfig config, std::span<const std::uint8_t> stream_key)
{
    switch (config) {
    case InnerCipherConfig::Plain:
        return make_plain_cipher();
    case InnerCipherConfig::Salsa20: {
        const SecretKey32 key = sha256_slices({stream_key});
        return make_salsa20_cipher(key.span(), salsa20_inner_nonce);
    }
    case InnerCipherConfig::ChaCha20: {
        // Of the 64 hash bytes, 0 to 31 become the key and 32 to 43 the nonce; the last 20 go
        // unused.
        const SecretKey64 h = sha512_slices({stream_key});
        return make_chacha20_cipher(h.span().first<32>(), h.span().subspan<32, 12>());
    }
    }
    panic("unknown inner cipher");
}

}  // namespace kdbxmill
