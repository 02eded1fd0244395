#pragma once
// The plan of a 1Password file import against a database, made without changing it: each item's
// files go to the one entry its title names, when exactly one entry and one item bear that title;
// otherwise the item becomes a new entry of the import's group. Files an entry of that title holds
// already are skipped; one run reads at most 64 MiB of files, none above 16 MiB.

#include <cstdint>
#include <span>

#include "db/types/database.hpp"
#include "import/archive/export_archive.hpp"
#include "import/file_import/file_import_records.hpp"
#include "import/import_item.hpp"
#include "system/clock.hpp"
#include "util/result.hpp"
#include "vault/vault_error.hpp"

namespace tarnwick::imports {

// 64 MiB: the files one item, and one run, may bring.
inline constexpr std::uint64_t max_file_import_run = 67'108'864;

// Fails only when the conversion of the new-entry items fails as a whole.
kdbxmill::Result<FileImportPlan, vault::VaultError> import_export_files(const kdbxmill::Database& db,
                                                                      const system::Clock& clock,
                                                                      std::span<const ExportItem> items,
                                                                      const ExportArchive& archive);

}  // namespace tarnwick::imports
