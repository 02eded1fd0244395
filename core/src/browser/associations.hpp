#pragma once
// Pairings of browsers with the database, kept in the database's own custom data so that they
// travel with the file: "KPXC_BROWSER_<id>" holds the extension's identity key as it sent it,
// "_CREATED_<id>" the time of pairing. These are the names other KDBX programs use.

#include <optional>
#include <string>
#include <string_view>

#include "db/types/database.hpp"
#include "util/result.hpp"
#include "vault/open/open_vault.hpp"
#include "vault/vault_error.hpp"

namespace tarnwick::browser {

inline constexpr std::string_view association_key_prefix = "KPXC_BROWSER_";
inline constexpr std::string_view association_created_prefix = "_CREATED_";

// The key stored under the id when that item holds plain text. Ids are exact, case-sensitive text.
std::optional<std::string> association_key(const kdbxmill::Database& db, std::string_view id);

// Inserts or replaces the item; the one stored before, if any.
std::optional<kdbxmill::CustomDataItem> set_custom_data(kdbxmill::CustomData& data, std::string key,
                                                        kdbxmill::CustomDataItem item);

enum class StoreOutcome { Stored, Taken };

// Writes the pairing and saves the file, inside the change protocol (file lock, reload, copy put
// back on failure). The id is checked again after the reload: a pairing made meanwhile by another
// client or a merge is never overwritten (Taken, nothing written).
kdbxmill::Result<StoreOutcome, vault::VaultError> store_association(vault::OpenVault& vault, std::string_view id,
                                                                    std::string_view key);

}  // namespace tarnwick::browser
