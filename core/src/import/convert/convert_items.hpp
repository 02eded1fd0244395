#pragma once
// A batch of imported items turned into what the import adds to the open database: its own group
// with sub-groups for vaults and collections, one entry per item (and one more per further
// passkey), and the credentials refused or dropped. The database is only read, for the passkeys
// it holds already.

#include "db/types/database.hpp"
#include "import/import_item.hpp"
#include "system/clock.hpp"
#include "util/result.hpp"
#include "vault/edit/converted_import.hpp"
#include "vault/vault_error.hpp"

namespace tarnwick::imports {

// Fails only at admission (admission.hpp); after that every credential that cannot be converted
// is refused with its reason and its item still gives an entry. The group is named
// import_group_name(source) by the clock's date. Files' data is copied.
kdbxmill::Result<vault::ConvertedImport, vault::VaultError> convert_import_items(const kdbxmill::Database& db,
                                                                              const ImportBatch& batch,
                                                                              const system::Clock& clock);
// The same, the batch consumed: files' data moves into the attachments instead of being copied.
kdbxmill::Result<vault::ConvertedImport, vault::VaultError> convert_import_items(const kdbxmill::Database& db,
                                                                              ImportBatch&& batch,
                                                                              const system::Clock& clock);

}  // namespace tarnwick::imports
