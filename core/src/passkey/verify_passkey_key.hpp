#pragma once
// The check every passkey taken over from another program passes before it is stored: it must
// name its site and credential, its key must be one of the three kinds, survive the conversion
// to the PEM text entries keep, and sign a text that verifies under its own public key.

#include <cstdint>
#include <span>
#include <string_view>

#include "util/result.hpp"
#include "vault/edit/passkey_fields.hpp"
#include "vault/vault_error.hpp"

namespace tarnwick::passkey {

// The passkey to store (the key as PEM, both backup flags set), or: Other "no relying party",
// Other "no credential ID", UnreadableKey, or Other "the key's own signature does not verify".
// The key bytes (PKCS#8 DER) are only read; the username and user handle may be empty.
kdbxmill::Result<vault::StoredPasskey, vault::PasskeyError> verify_passkey_key(std::string_view relying_party,
                                                                              std::string_view username,
                                                                              std::span<const std::uint8_t> credential_id,
                                                                              std::span<const std::uint8_t> user_handle,
                                                                              std::span<const std::uint8_t> private_key_der);

}  // namespace tarnwick::passkey
