#pragma once
// Passkey keys as entries store them: PKCS#8 PrivateKeyInfo, in PEM text with the PRIVATE KEY
// label. Reading is strict (only the three kinds, a P-256 named curve whose embedded public key
// belongs to the scalar, RSA of at most 4096 bits with two primes); every refusal is the one
// UnreadableKey.

#include <cstdint>
#include <span>
#include <string_view>

#include "passkey/passkey_key.hpp"
#include "util/result.hpp"
#include "util/secret.hpp"
#include "vault/vault_error.hpp"

namespace tarnwick::passkey {

// The DER of the key: version 0, no attributes, no public-key field; P-256 as an ECPrivateKey
// with the 32-byte scalar and the uncompressed public point, Ed25519 as its seed, RSA as a
// two-prime RSAPrivateKey.
kdbxmill::SecretBytes passkey_key_der(const PasskeyKey& key);
// That DER as PEM: the begin line, base64 in lines of 64 characters, the end line, each line
// ended by a line feed. A key held here always encodes, so this cannot fail.
kdbxmill::SecretText passkey_key_pem(const PasskeyKey& key);

// The text between the first begin line and the last end line (either missing: from the start,
// or to the end), decoded leniently, then read as DER.
kdbxmill::Result<PasskeyKey, vault::PasskeyError> parse_passkey_key(std::string_view text);
// P-256, then Ed25519, then RSA; the first reading that succeeds.
kdbxmill::Result<PasskeyKey, vault::PasskeyError> passkey_key_from_der(std::span<const std::uint8_t> der);

}  // namespace tarnwick::passkey
