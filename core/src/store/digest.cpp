/*
 * Hashes bytes with SHA-256 through Botan, whole or in pieces; sha256_hex runs on the same class.
 */
#include "store/digest.hpp"

#include <botan/hex.h>
#include <botan/hash.h>

namespace tarnwick::store {

std::string sha256_hex(std::span<const std::uint8_t> bytes)
{
    Sha256Hex hash;
    hash.update(bytes);
    return hash.finish();
}

Sha256Hex::Sha256Hex() : hash_(Botan::HashFunction::create_or_throw("SHA-256")) {}

// Defined here because unique_ptr needs the complete hash type, which the header only
// forward-declares.
Sha256Hex::~Sha256Hex() = default;

void Sha256Hex::update(std::span<const std::uint8_t> piece)
{
    hash_->update(piece.data(), piece.size());
}

std::string Sha256Hex::finish()
{
    // final() also resets the hash, so later updates start a new digest.
    const auto digest = hash_->final();
    return Botan::hex_encode(digest.data(), digest.size(), false);
}

}  // namespace tarnwick::store
