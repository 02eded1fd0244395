#pragma once
// The outer cipher applied to a payload as its pieces come, straight into the file being written,
// so that the compressed payload and its ciphertext never lie in memory whole beside each other.
// Each piece continues where the one before stopped: CBC keeps its last ciphertext block and the
// bytes short of a whole block, a stream cipher its place in the keystream. The bytes are those
// Cipher::encrypt gives for the pieces joined.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "format/crypto/cryptography_error.hpp"
#include "format/database_config.hpp"
#include "util/result.hpp"

namespace kdbxmill {

class PayloadEncryptor {
public:
    virtual ~PayloadEncryptor() = default;
    // Appends the ciphertext of what can be encrypted so far. No plaintext is ever written into
    // `out`, which is not wiping memory.
    virtual void encrypt(std::span<const std::uint8_t> plain, std::vector<std::uint8_t>& out) = 0;
    // The end: CBC's last block with its PKCS#7 padding; nothing for a stream cipher.
    virtual void finish(std::vector<std::uint8_t>& out) = 0;
};

// The same choices and failures as outer_cipher_from_config.
Result<std::unique_ptr<PayloadEncryptor>, CryptographyError> outer_encryptor_from_config(
    OuterCipherConfig config, std::span<const std::uint8_t, 32> key, std::span<const std::uint8_t> iv);

}  // namespace kdbxmill
