/*
 * Hashes the whole span in one pass and returns the SHA-256 digest as 64 lower-case hexadecimal
 * digits.
 */
#include "sync/digest.hpp"

#include <botan/hex.h>
#include <botan/sha2_32.h>

namespace tarnwick::sync {

std::string sha256_hex(std::span<const std::uint8_t> bytes)
{
    Botan::SHA_256 hash;
    hash.update(bytes.data(), bytes.size());
    const auto digest = hash.final();
    return Botan::hex_encode(digest.data(), digest.size(), false);
}

}  // namespace tarnwick::sync
