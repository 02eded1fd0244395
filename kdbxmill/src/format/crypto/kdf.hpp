#pragma once
// Key derivation: the composite key stretched into the transformed key by the KDF a file's
// settings name. The concrete kinds (AES-KDF, Argon2) are in kdf_kinds.hpp, for the tests and
// benchmarks that construct one directly.

#include <cstdint>
#include <memory>
#include <span>

#include "format/crypto/cryptography_error.hpp"
#include "format/database_config.hpp"
#include "util/result.hpp"
#include "util/secret.hpp"

namespace kdbxmill {

class Kdf {
public:
    virtual ~Kdf() = default;
    // Deterministic: the same settings, seed and composite key always give the same key.
    virtual Result<SecretKey32, CryptographyError> transform_key(std::span<const std::uint8_t, 32> composite) const = 0;
};

// Never fails: the parameters are checked when the key is transformed.
std::unique_ptr<Kdf> kdf_from_config(const KdfConfig& config, std::span<const std::uint8_t> seed);

}  // namespace kdbxmill
