#include "format/xml_db/custom_data.hpp"

#include "format/xml_db/kinds.hpp"
#include "util/base64.hpp"

namespace kdbxmill::xml_db {

namespace {

Result<CustomDataValue, ValueError> parse_value(std::string_view text)
{
    return CustomDataValue::from_text(std::string(text));
}

std::optional<std::string> format_value(const CustomDataValue& value)
{
    if (const auto* bytes = value.as_bytes())
        return base64_encode(*bytes);
    return *value.as_text();
}

constexpr ValueKind<CustomDataValue> custom_data_value{&parse_value, &format_value};

const Field item_fields[] = {
    required_field<&CustomDataItem::key, kind::text>("Key"),
    required_field<&CustomDataItem::value, custom_data_value>("Value"),
    field<&CustomDataItem::last_modification_time, kind::optional_timestamp>("LastModificationTime"),
};

const Field custom_data_fields[] = {
    run_field<&CustomData::items, kind::record<custom_data_item_record>>("Item"),
};

}  // namespace

const Record<CustomDataItem> custom_data_item_record{"CustomDataItem", item_fields};
const Record<CustomData> custom_data_record{"CustomData", custom_data_fields};

kdbxmill::CustomData custom_data_from_xml(CustomData&& read)
{
    kdbxmill::CustomData data;
    for (CustomDataItem& item : read.items) {
        data.insert_or_assign(std::move(item.key),
                              kdbxmill::CustomDataItem{std::move(item.value), instant_of(item.last_modification_time)});
    }
    return data;
}

CustomData custom_data_to_xml(const kdbxmill::CustomData& data)
{
    CustomData written;
    written.items.reserve(data.size());
    for (const auto& [key, item] : data) {
        written.items.push_back(CustomDataItem{key, item.value.value_or(CustomDataValue::from_text({})),
                                               written_form(item.last_modification)});
    }
    return written;
}

}  // namespace kdbxmill::xml_db
