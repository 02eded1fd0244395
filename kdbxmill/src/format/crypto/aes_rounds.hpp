#pragma once
// The inner loop of AES-KDF: both 16-byte halves encrypted in place, as single AES-256 blocks,
// `rounds` times under one key. With the processor's AES instructions the key schedule stays in
// registers and the two blocks run side by side; otherwise Botan's constant-time software AES
// does the same work. Both give identical results.

#include <cstddef>
#include <cstdint>
#include <span>

#include "format/crypto/cryptography_error.hpp"
#include "util/result.hpp"

namespace kdbxmill {

void aes256_rounds(std::span<const std::uint8_t, 32> key, std::uint64_t rounds, std::span<std::uint8_t, 32> halves);

// The two paths, for tests that compare them. The hardware one returns false, touching nothing,
// on a processor without AES instructions.
bool aes256_rounds_hardware(std::span<const std::uint8_t, 32> key, std::uint64_t rounds,
                            std::span<std::uint8_t, 32> halves);
void aes256_rounds_portable(std::span<const std::uint8_t, 32> key, std::uint64_t rounds,
                            std::span<std::uint8_t, 32> halves);

// AES-256-CBC encryption of whole blocks from `in` to `out` (which may be the same), continuing
// the chain from `chain` (the IV, or the last ciphertext block) and leaving the new last block
// there. False, touching nothing, on a processor without AES instructions.
bool aes256_cbc_encrypt_hardware(std::span<const std::uint8_t, 32> key, std::span<std::uint8_t, 16> chain,
                                 const std::uint8_t* in, std::uint8_t* out, std::size_t blocks);

}  // namespace kdbxmill
