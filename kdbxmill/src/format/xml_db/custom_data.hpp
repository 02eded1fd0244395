#pragma once
// The `CustomData` element of `Meta`, groups and entries: a run of `Item`s, each a key, a value
// and an optional time. Reading gives text values only; a bytes value comes from the model and is
// written as padded base64.

#include <optional>
#include <string>
#include <vector>

#include "db/types/custom_data.hpp"
#include "format/xml_db/record.hpp"
#include "format/xml_db/timestamp.hpp"

namespace kdbxmill::xml_db {

struct CustomDataItemElement {
    std::string key;
    CustomDataValue value = CustomDataValue::from_text({});
    std::optional<XmlTimestamp> last_modification_time;

    friend bool operator==(const CustomDataItemElement&, const CustomDataItemElement&) = default;
};

struct CustomDataElement {
    std::vector<CustomDataItemElement> items;

    friend bool operator==(const CustomDataElement&, const CustomDataElement&) = default;
};

// `Key` is required before `Value`; written as "<CustomData/>" without items.
extern const Record<CustomDataItemElement> custom_data_item_record;
extern const Record<CustomDataElement> custom_data_record;

// The model's map from what was read: items inserted in document order, so a later item with the
// same key replaces the earlier one; the time's form is dropped.
kdbxmill::CustomData custom_data_from_xml(CustomDataElement&& read);
// One item per entry of the map, in the map's order; an item without a value is written with the
// empty text.
CustomDataElement custom_data_to_xml(const kdbxmill::CustomData& data);

}  // namespace kdbxmill::xml_db
