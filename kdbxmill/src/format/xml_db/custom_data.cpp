#include "format/xml_db/custom_data.hpp"

#include "format/xml_db/kinds.hpp"
#include "util/base64.hpp"

namespace kdbxmill::xml_db {

namespace {

Result<CustomDataValue, ValueError> parse_value(std::string_view text)
{
    return CustomDataValue(std::string(text));
}

std::optional<std::string> format_value(const CustomDataValue& value)
{
    if (const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&value))
        return base64_encode(*bytes);
    return std::get<std::string>(value);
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

}  // namespace kdbxmill::xml_db
