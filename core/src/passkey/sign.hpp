#pragma once
// Signing with a passkey, and checking a signature under the key's own public key.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "passkey/passkey_key.hpp"
#include "util/result.hpp"

namespace tarnwick::passkey {

// ES256: ECDSA P-256 over SHA-256 with the deterministic nonce of RFC 6979, as a DER SEQUENCE of
// r and s; EdDSA: pure Ed25519, 64 bytes; RS256: RSASSA-PKCS1-v1_5 with SHA-256, as long as the
// modulus. The error is the library's text.
kdbxmill::Result<std::vector<std::uint8_t>, std::string> passkey_sign(const PasskeyKey& key,
                                                                     std::span<const std::uint8_t> message);

// Whether the signature (in passkey_sign's encoding) verifies under the key's public key; a
// malformed signature does not.
bool passkey_signature_verifies(const PasskeyKey& key, std::span<const std::uint8_t> message,
                                std::span<const std::uint8_t> signature);

}  // namespace tarnwick::passkey
