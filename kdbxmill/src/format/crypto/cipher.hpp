#pragma once
// The payload ciphers (outer) and the protected-value streams (inner). Every call returns a new
// secret buffer: decrypted bytes are plaintext, and encrypt is given plaintext.

#include <cstdint>
#include <memory>
#include <span>

#include "format/crypto/cryptography_error.hpp"
#include "format/database_config.hpp"
#include "util/result.hpp"
#include "util/secret.hpp"

namespace kdbxmill {

// The block of AES-256 and Twofish, which CBC ciphertext fills whole.
inline constexpr std::size_t cbc_block_size = 16;

class Cipher {
public:
    virtual ~Cipher() = default;
    // Stream ciphers continue their keystream from where the previous call on the same object
    // stopped, across encrypt and decrypt alike; the CBC ciphers start afresh from the IV.
    virtual Result<SecretBytes, CryptographyError> encrypt(std::span<const std::uint8_t> data) = 0;
    virtual Result<SecretBytes, CryptographyError> decrypt(std::span<const std::uint8_t> data) = 0;
    // A new cipher of the same keystream, placed `offset` bytes past its start wherever this one
    // stands, so that parts of one stream can be encrypted apart, each on a thread of its own.
    // None for a cipher whose stream cannot be entered in its middle.
    virtual std::unique_ptr<Cipher> at(std::uint64_t offset) const
    {
        (void)offset;
        return nullptr;
    }
};

// AES-256 and Twofish keep the IV unchecked until data is processed; ChaCha20 needs a 12-byte IV.
Result<std::unique_ptr<Cipher>, CryptographyError> outer_cipher_from_config(
    OuterCipherConfig config, std::span<const std::uint8_t, 32> key, std::span<const std::uint8_t> iv);

// Takes a stream key of any length.
std::unique_ptr<Cipher> inner_cipher_from_config(InnerCipherConfig config,
                                                 std::span<const std::uint8_t> stream_key);

}  // namespace kdbxmill
