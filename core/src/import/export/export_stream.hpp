#pragma once
// The export's data read in one pass without building it whole: the outer layers (the accounts,
// their vaults, the vaults' items) are followed as they stream by, and only one item at a time is
// built as a document, read into what is kept of it, and dropped. Memory stays near what is kept
// however large the data. The outcome is that of reading the whole document first: a repeated
// key keeps its last value, so what an earlier "accounts", "vaults" or "items" gave is dropped
// when the key comes again.

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "import/export/export_json.hpp"
#include "import/import_item.hpp"
#include "util/result.hpp"

namespace tarnwick::imports {

// What an item (an object element of some vault's "items") is kept as, or nothing.
using ItemReader = std::function<std::optional<ExportItem>(const ExportJson& item)>;

// The kept items in document order; none when the document is not an object whose "accounts"
// is an array. Fails with the description of the first JSON fault (nesting deeper than
// max_export_depth included).
kdbxmill::Result<std::optional<std::vector<ExportItem>>, std::string> stream_export_items(
    std::span<const std::uint8_t> data, const ItemReader& read_item);

}  // namespace tarnwick::imports
