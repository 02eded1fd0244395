#pragma once
// The report of an import sent to the front-end, and the name of an import's own group.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "system/clock.hpp"
#include "vault/edit/converted_import.hpp"

namespace tarnwick::vault {

struct ImportedEntry {
    std::string id;  // as add_entry answered it
    std::string title;
    std::string kind;

    friend bool operator==(const ImportedEntry&, const ImportedEntry&) = default;
};

struct CredentialImportReport {
    std::string group_id;  // empty when nothing was imported
    std::string group_title;
    std::vector<ImportedEntry> imported;  // in the order added
    std::uint32_t passkeys_held = 0;
    std::vector<ImportRefused> refused;

    friend bool operator==(const CredentialImportReport&, const CredentialImportReport&) = default;
};

// "Imported from {source} {today, UTC, %Y-%m-%d}".
std::string import_group_name(std::string_view source, const system::Clock& clock);

// The report from the import's title, refusals and held-back passkeys; the rest of the record
// (groups, entries, dropped kinds) is released, its secrets wiped.
CredentialImportReport import_result_from_parts(ConvertedImport converted, std::string group_id,
                                                std::vector<ImportedEntry> imported);

}  // namespace tarnwick::vault
