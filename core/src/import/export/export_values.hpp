#pragma once
// What the export's data says in its own forms, read into the item's texts: a section field's
// value by the kind its value object names, an item's category, its times.

#include <optional>
#include <string>
#include <string_view>

#include "import/export/export_json.hpp"
#include "util/secret.hpp"

namespace tarnwick::imports {

struct FieldValue {
    kdbxmill::SecretText text;  // never empty
    bool is_protected = false;
};

// By the value object's first key in byte order: texts ("string", "concealed", ...), an SSH key's
// private key, a date, a month and year, an address. None for an unknown kind, a value of the
// wrong type or an empty result.
std::optional<FieldValue> field_value(const ExportJson& value);

// The kind named by the item's "categoryUuid" ("001" login, ... "114" ssh_key), else "item".
std::string category_kind(const ExportJson& item);

// The item's integer under the key, seconds since 1970 UTC, as an import time text; none when it
// is absent, no integer, or outside the model's years.
std::optional<std::string> format_import_time(const ExportJson& item, std::string_view key);

}  // namespace tarnwick::imports
