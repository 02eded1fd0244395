#pragma once
// The two BLAKE2b hashes Argon2 is built on: BLAKE2b itself with a digest of up to 64 bytes, and
// the variable-length hash H' that chains 64-byte digests for longer outputs (the first blocks of
// each lane, and the tag). Input comes in pieces, hashed as if joined, so no secret is ever
// copied into a buffer to be concatenated.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>

namespace kdbxmill::argon2 {

using HashPieces = std::initializer_list<std::span<const std::uint8_t>>;

// Numbers enter the hashes as 4 little-endian bytes; lengths are below 2^32 by the callers' checks.
inline std::array<std::uint8_t, 4> le32(std::size_t value)
{
    return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

// BLAKE2b with a digest of out.size() bytes, 1 to 64.
void blake2b(std::span<std::uint8_t> out, HashPieces input);
// H': out.size() bytes, at least 1, of the input prefixed with that length.
void blake2b_long(std::span<std::uint8_t> out, HashPieces input);

}  // namespace kdbxmill::argon2
