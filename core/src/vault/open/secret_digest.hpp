#pragma once
// Secrets are compared by their SHA-256 digests, which are held in secret storage themselves: the
// digest of a password is one element of a database key.

#include <cstdint>
#include <span>
#include <string_view>

#include "util/secret.hpp"

namespace tarnwick::vault {

kdbxmill::SecretKey32 secret_sha256(std::span<const std::uint8_t> bytes);
bool same_secret(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);
bool same_secret(std::string_view a, std::string_view b);

}  // namespace tarnwick::vault
