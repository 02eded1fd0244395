/*
 * Maps custom data between its XML elements and the model's map. The field tables tie element
 * names to struct members and to the functions that parse and format a value, and the records
 * built from them do the reading and writing. The two conversions at the end move between those
 * structs and the map.
 */
#include "format/xml_db/custom_data.hpp"

#include "format/xml_db/kinds.hpp"
#include "util/base64.hpp"

namespace kdbxmill::xml_db {

namespace {

Result<CustomDataValue, ValueError> parse_value(std::string_view text)
{
    return CustomDataValue::from_text(std::string(text));
}

// The bytes form is tested first; what is left must be text, since the result of as_text is
// dereferenced unchecked. A single byte 0x01 is written as "AQ==", and parse_value later gives
// back that text, not the byte.
std::optional<std::string> format_value(const CustomDataValue& value)
{
    if (const auto* bytes = value.as_bytes())
        return base64_encode(*bytes);
    return *value.as_text();
}

constexpr ValueKind<CustomDataValue> custom_data_value{&parse_value, &format_value};

const Field item_fields[] = {
    required_field<&CustomDataItemElement::key, kind::text>("Key"),
    required_field<&CustomDataItemElement::value, custom_data_value>("Value"),
    field<&CustomDataItemElement::last_modification_time, kind::optional_timestamp>("LastModificationTime"),
};

const Field custom_data_fields[] = {
    run_field<&CustomDataElement::items, kind::record<custom_data_item_record>>("Item"),
};

}  // namespace

const Record<CustomDataItemElement> custom_data_item_record{"CustomDataItem", item_fields};
const Record<CustomDataElement> custom_data_record{"CustomData", custom_data_fields};

kdbxmill::CustomData custom_data_from_xml(CustomDataElement&& read)
{
    kdbxmill::CustomData data;
    for (CustomDataItemElement& item : read.items) {
        // With items A=1, B=2, A=3 the map ends as A=3, B=2; plain insert would keep A=1.
        data.insert_or_assign(std::move(item.key),
                              kdbxmill::CustomDataItem{std::move(item.value), instant_of(item.last_modification_time)});
    }
    return data;
}

CustomDataElement custom_data_to_xml(const kdbxmill::CustomData& data)
{
    CustomDataElement written;
    written.items.reserve(data.size());
    for (const auto& [key, item] : data) {
        written.items.push_back(CustomDataItemElement{key, item.value.value_or(CustomDataValue::from_text({})),
                                               written_form(item.last_modification)});
    }
    return written;
}

}  // namespace kdbxmill::xml_db
