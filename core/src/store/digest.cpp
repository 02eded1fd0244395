#include "store/digest.hpp"

#include <botan/hex.h>
#include <botan/hash.h>

namespace tarnwick::store {

std::string sha256_hex(std::span<const std::uint8_t> bytes)
{
    const auto hash = Botan::HashFunction::create_or_throw("SHA-256");
    hash->update(bytes.data(), bytes.size());
    const auto digest = hash->final();
    return Botan::hex_encode(digest.data(), digest.size(), false);
}

}  // namespace tarnwick::store
