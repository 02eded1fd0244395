#pragma once
// An entry's attachments by name: read out, and removed under the change protocol. Entries are
// named by UUID text in any standard form; text that is no UUID names no entry.

#include <string_view>

#include "db/types/database.hpp"
#include "util/result.hpp"
#include "util/secret.hpp"
#include "vault/open/open_vault.hpp"
#include "vault/vault_error.hpp"

namespace tarnwick::vault {

// A copy of the bytes of the current version's attachment, in secret storage whether the pool
// keeps them protected or plain. NotFound for no such entry, NoField for no such name.
kdbxmill::Result<kdbxmill::SecretBytes, VaultError> find_attachment(const kdbxmill::Database& db,
                                                                    std::string_view entry_id, std::string_view name);

// The changes themselves, for callers that run the change protocol around them. Each archives the
// entry's state in its history first (one version per change) and stamps its last modification.
//
// The bytes stored as protected data under the name, replacing an attachment of that name.
kdbxmill::Result<void, VaultError> add_attachment_to(kdbxmill::Database& db, std::string_view entry_id,
                                                     std::string_view name, kdbxmill::SecretBytes bytes);
// NotFound, NoField as find_attachment; then the name removed from the current version.
kdbxmill::Result<void, VaultError> remove_attachment_from(kdbxmill::Database& db, std::string_view entry_id,
                                                          std::string_view name);
// NotFound, NoField as find_attachment, Message "that attachment name is taken" when the current
// version has new_name; then a protected copy of the bytes under new_name, and the SSH agent's
// settings rewritten when they named the old name as the key's attachment.
kdbxmill::Result<void, VaultError> rename_attachment_in(kdbxmill::Database& db, std::string_view entry_id,
                                                        std::string_view name, std::string_view new_name);

// Under the change protocol: the entry's state archived in its history (which keeps the
// attachment, and so its data in the pool), the name removed from the current version, the
// last modification stamped now, the file saved.
kdbxmill::Result<void, VaultError> remove_attachment_locked(OpenVault& vault, std::string_view entry_id,
                                                            std::string_view name);

}  // namespace tarnwick::vault
