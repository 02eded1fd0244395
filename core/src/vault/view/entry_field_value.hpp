#pragma once
// The text of one named field of an entry, for the commands that reveal a secret or copy it to
// the clipboard: the only way a protected value's text leaves the vault, field by field.

#include <string_view>

#include "db/types/database.hpp"
#include "util/result.hpp"
#include "util/secret.hpp"
#include "vault/vault_error.hpp"

namespace tarnwick::vault {

// The field's text in the entry's current version, plain or protected alike, in a secret buffer.
// "otp" and the "KPEX_PASSKEY" fields are never handed out (NoField, before the id is read); an
// id that is no UUID text or names no entry is NotFound; a missing field is NoField.
kdbxmill::Result<kdbxmill::SecretText, VaultError> entry_field_value(const kdbxmill::Database& db, std::string_view id,
                                                                     std::string_view field);

}  // namespace tarnwick::vault
