#pragma once
// The 1Password file import's two steps: the preview of the plan against the open database (the
// plan dropped again at once: the apply plans anew), and the import carried out under the file
// lock against the database as the file holds it then.

#include <span>
#include <string>

#include "import/archive/export_archive.hpp"
#include "import/file_import/file_import_records.hpp"
#include "import/import_item.hpp"
#include "util/result.hpp"
#include "vault/open/open_vault.hpp"
#include "vault/vault_error.hpp"

namespace tarnwick::imports {

// The preview of the plan; the plan's file bytes are wiped before this returns.
FileImportPreview file_import_preview(FileImportPlan plan);

// import_export_files against the open vault and its preview, or the display text of the failure.
// The caller holds the vault's mutex.
kdbxmill::Result<FileImportPreview, std::string> plan_file_import(const vault::OpenVault& vault,
                                                                  std::span<const ExportItem> items,
                                                                  const ExportArchive& archive);

// Under the file lock: the reload, the copy, the plan, the files attached to their entries (each
// such entry keeps its former state as a history version and is stamped modified once), the new
// entries merged, and the save, only when something was attached or imported. Any failure puts
// the copy back. The caller holds the vault's mutex.
kdbxmill::Result<FileImportReport, vault::VaultError> run_file_import(vault::OpenVault& vault,
                                                                    std::span<const ExportItem> items,
                                                                    const ExportArchive& archive);

}  // namespace tarnwick::imports
