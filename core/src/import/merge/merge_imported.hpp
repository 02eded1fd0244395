#pragma once
// What a conversion made, written into the open database: the import's own group under the root,
// its sub-groups, then the entries with their passkeys, attachments and the times the source
// gave. And the whole road of an import of a batch: under the file lock, brought up to date with
// the file, converted, merged and saved, or put back as it was.

#include "db/types/database.hpp"
#include "import/import_item.hpp"
#include "system/clock.hpp"
#include "util/result.hpp"
#include "vault/edit/converted_import.hpp"
#include "vault/edit/import_report.hpp"
#include "vault/open/open_vault.hpp"
#include "vault/vault_error.hpp"

namespace tarnwick::imports {

// Changes the database in memory only and takes no lock: the caller runs the change protocol.
// A failure (a missing parent group, an edit add_entry refuses) leaves what was added before it
// for the caller's copy to undo; the entries not merged are dropped, their secrets wiped.
kdbxmill::Result<vault::CredentialImportReport, vault::VaultError> merge_imported(kdbxmill::Database& db,
                                                                               vault::ConvertedImport converted,
                                                                               const system::Clock& clock);

// The caller holds the vault's mutex; the batch is only read. A conversion without entries
// creates nothing and saves nothing (the report then has an empty group id). On any failure after
// the file lock the database is as it was after the reload, and the file untouched by the import.
kdbxmill::Result<vault::CredentialImportReport, vault::VaultError> import_into_vault(vault::OpenVault& vault,
                                                                                  const ImportBatch& batch);

}  // namespace tarnwick::imports
