/*
 * Builds the dated name of an import's group and moves the converted record's reportable parts
 * into the report.
 */
#include "vault/edit/import_report.hpp"

#include <fmt/format.h>

namespace tarnwick::vault {

std::string import_group_name(std::string_view source, const system::Clock& clock)
{
    const kdbxmill::CivilTime today = clock.now().civil();
    // Zero padding keeps the date's width fixed: month 3 is written as 03.
    return fmt::format("Imported from {} {:04}-{:02}-{:02}", source, today.year, today.month, today.day);
}

CredentialImportReport import_result_from_parts(ConvertedImport converted, std::string group_id,
                                                std::vector<ImportedEntry> imported)
{
    // The record was taken by value, so its strings and lists can be moved out without copying.
    return CredentialImportReport{
        .group_id = std::move(group_id),
        .group_title = std::move(converted.group_title),
        .imported = std::move(imported),
        .passkeys_held = converted.passkeys_held,
        .refused = std::move(converted.refused),
    };
}

}  // namespace tarnwick::vault
