#pragma once
// What a batch must meet before anything of it is converted: at most 20,000 entries, and no text
// longer than 65,536 bytes (a file's data excepted).

#include <cstddef>
#include <vector>

#include "import/import_item.hpp"
#include "util/result.hpp"
#include "vault/vault_error.hpp"

namespace tarnwick::imports {

inline constexpr std::size_t max_import_entries = 20'000;
inline constexpr std::size_t max_import_text = 65'536;

// The byte lengths of the item's texts in the order they are checked: id, title, subtitle,
// created, modified, each tag, URL and Android app, then each credential's texts (an absent
// optional text counts as 0).
std::vector<std::size_t> collect_value_lengths(const ImportItem& item);

// "a value of {label} is {length} bytes, more than 65536", the label as given.
vault::VaultError value_too_long(std::string_view label, std::size_t length);

// "{count} entries is more than 20000", then the first text over the limit in the batch's order.
kdbxmill::Result<void, vault::VaultError> admit_batch(const ImportBatch& batch);

}  // namespace tarnwick::imports
