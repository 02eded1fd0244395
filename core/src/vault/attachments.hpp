#pragma once
// An entry's attachments by name: read out, and removed under the change protocol. Entries are
// named by UUID text in any standard form; text that is no UUID names no entry.

#include <string_view>

#include "db/types/database.hpp"
#include "util/result.hpp"
#include "util/secret.hpp"
#include "vault/open_vault.hpp"
#include "vault/vault_error.hpp"

namespace tarnwick::vault {

// A copy of the bytes of the current version's attachment, in secret storage whether the pool
// keeps them protected or plain. NotFound for no such entry, NoField for no such name.
kdbxmill::Result<kdbxmill::SecretBytes, VaultError> find_attachment(const kdbxmill::Database& db,
                                                                    std::string_view entry_id, std::string_view name);

// Under the change protocol: the entry's state archived in its history (which keeps the
// attachment, and so its data in the pool), the name removed from the current version, the
// last modification stamped now, the file saved.
kdbxmill::Result<void, VaultError> remove_attachment_locked(OpenVault& vault, std::string_view entry_id,
                                                            std::string_view name);

}  // namespace tarnwick::vault
