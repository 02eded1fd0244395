#pragma once
// URL-safe base64 without padding (RFC 4648, section 5), written into secret storage: the bytes
// it encodes are secrets (passkey credential ids and user handles).

#include <cstdint>
#include <span>

#include "util/secret.hpp"

namespace tarnwick::text {

kdbxmill::SecretText base64url_encode_secret(std::span<const std::uint8_t> bytes);

}  // namespace tarnwick::text
