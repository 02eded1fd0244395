#pragma once
// The items of a 1Password export's data ("export.data"): the active items that carry at least
// one file, each with its fields, login, notes, URLs, tags and times, in document order.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "import/import_item.hpp"
#include "util/result.hpp"
#include "vault/vault_error.hpp"

namespace tarnwick::imports {

// 64 MiB: more export data than this is refused before it is parsed.
inline constexpr std::uint64_t max_export_data = 67'108'864;
inline constexpr std::size_t max_export_items = 20'000;

// Fails (a VaultError Message) for data over 64 MiB, data that is not JSON, a document without an
// "accounts" array, and more than 20,000 kept items; anything malformed below the accounts is
// passed over. The data is read in one pass, an item at a time (export_stream.hpp). No partial
// list is returned: what was read is wiped on failure.
kdbxmill::Result<std::vector<ExportItem>, vault::VaultError> read_1pux_export(std::span<const std::uint8_t> data);

}  // namespace tarnwick::imports
