#pragma once
// The groups an import makes for a batch's vaults and collections, and where each item goes.

#include <optional>
#include <string>
#include <vector>

#include "import/import_item.hpp"
#include "vault/edit/converted_import.hpp"

namespace tarnwick::imports {

// Where one vault's items go: each item's group (none: the vault's home), and the titles of the
// further collections that list it, as extra tags.
struct VaultPlacement {
    vault::ImportParent home;
    std::vector<std::optional<vault::ImportParent>> placed;  // by item position
    std::vector<std::vector<std::string>> extra_tags;        // by item position
};

// Appends the vault's groups to `groups`: with several vaults in the batch a home group named
// after the vault (trimmed; its position from 1 when that is empty), then its collections, a
// parent before its children. A collection whose non-empty id was walked already in this vault
// is skipped with its children; ids the vault's items do not have are ignored.
VaultPlacement place_vault(const ImportVault& vault, std::size_t position, bool several_vaults,
                           std::vector<vault::ImportGroup>& groups);

}  // namespace tarnwick::imports
