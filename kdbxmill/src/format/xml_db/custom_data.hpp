#pragma once
// The `CustomData` element of `Meta`, groups and entries: a run of `Item`s, each a key, a value
// and an optional time. Reading gives text values only; a bytes value comes from the model and is
// written as padded base64.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "format/xml_db/record.hpp"
#include "format/xml_db/timestamp.hpp"

namespace kdbxmill::xml_db {

using CustomDataValue = std::variant<std::string, std::vector<std::uint8_t>>;

struct CustomDataItem {
    std::string key;
    CustomDataValue value;
    std::optional<XmlTimestamp> last_modification_time;

    friend bool operator==(const CustomDataItem&, const CustomDataItem&) = default;
};

struct CustomData {
    std::vector<CustomDataItem> items;

    friend bool operator==(const CustomData&, const CustomData&) = default;
};

// `Key` is required before `Value`; written as "<CustomData/>" without items.
extern const Record<CustomDataItem> custom_data_item_record;
extern const Record<CustomData> custom_data_record;

}  // namespace kdbxmill::xml_db
