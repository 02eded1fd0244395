#pragma once
// The implementations behind Kdf, for kdf_from_config and for tests and benchmarks that build a
// KDF directly. Neither object holds secret material between calls; the seed is copied in.

#include <cstdint>
#include <span>
#include <vector>

#include "format/crypto/kdf.hpp"

namespace kdbxmill {

// AES-256 encryption of both 16-byte halves, `rounds` times, then SHA-256. The seed must be 32
// bytes (the AES key).
class AesKdf final : public Kdf {
public:
    AesKdf(std::span<const std::uint8_t> seed, std::uint64_t rounds) : seed_(seed.begin(), seed.end()), rounds_(rounds) {}
    Result<SecretKey32, CryptographyError> transform_key(std::span<const std::uint8_t, 32> composite) const override;

private:
    std::vector<std::uint8_t> seed_;
    std::uint64_t rounds_;
};

// Argon2d or Argon2id (RFC 9106, versions 0x10 and 0x13) with the seed as salt; the lanes run on
// parallel threads, which gives the same result as one thread.
class Argon2Kdf final : public Kdf {
public:
    Argon2Kdf(std::span<const std::uint8_t> seed, const Argon2KdfConfig& config)
        : seed_(seed.begin(), seed.end()), config_(config)
    {
    }
    Result<SecretKey32, CryptographyError> transform_key(std::span<const std::uint8_t, 32> composite) const override;

private:
    std::vector<std::uint8_t> seed_;
    Argon2KdfConfig config_;
};

}  // namespace kdbxmill
