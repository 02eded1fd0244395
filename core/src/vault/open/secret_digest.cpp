/*
 * Reduces both inputs to 32-byte digests before comparing them, so secrets of different lengths
 * still meet in one fixed-size comparison, and text takes the same route as bytes.
 */
#include "vault/open/secret_digest.hpp"

#include <botan/hash.h>

namespace tarnwick::vault {

kdbxmill::SecretKey32 secret_sha256(std::span<const std::uint8_t> bytes)
{
    kdbxmill::SecretKey32 digest;
    const auto hash = Botan::HashFunction::create_or_throw("SHA-256");  // its state is wiped when dropped
    hash->update(bytes.data(), bytes.size());
    hash->final(digest.span().data());
    return digest;
}

bool same_secret(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b)
{
    return secret_sha256(a) == secret_sha256(b);
}

bool same_secret(std::string_view a, std::string_view b)
{
    const auto bytes = [](std::string_view text) {
        // Views the caller's characters in place, so no further plain copy of the secret is made.
        return std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    };
    return same_secret(bytes(a), bytes(b));
}

}  // namespace tarnwick::vault
