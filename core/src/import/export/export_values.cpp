/*
 * Converts the export's typed JSON values into texts: section field values, item categories and
 * times. field_value takes the first key of a value object, finds its kind in a constant table,
 * and passes the inner value to the converter for that kind. Each converter gives nothing rather
 * than an empty text, which keeps the rule that a FieldValue has content. Dates and months share
 * one path, which formats an instant and cuts the text to length.
 */
#include "import/export/export_values.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "import/export/import_time.hpp"
#include "util/timestamp.hpp"

namespace tarnwick::imports {
namespace {

using kdbxmill::SecretText;

// Text and SecretText are read alike and differ only in the protected flag of the result.
enum class ValueKind { Text, SecretText, SshKey, Date, MonthYear, Address };

struct KindRow {
    std::string_view key;
    ValueKind kind;
};

constexpr std::array<KindRow, 14> value_kinds = {{
    {"string", ValueKind::Text},       {"url", ValueKind::Text},
    {"email", ValueKind::Text},        {"phone", ValueKind::Text},
    {"menu", ValueKind::Text},         {"gender", ValueKind::Text},
    {"creditCardType", ValueKind::Text},
    {"concealed", ValueKind::SecretText}, {"totp", ValueKind::SecretText},
    {"creditCardNumber", ValueKind::SecretText},
    {"sshKey", ValueKind::SshKey},     {"date", ValueKind::Date},
    {"monthYear", ValueKind::MonthYear}, {"address", ValueKind::Address},
}};

struct CategoryRow {
    std::string_view uuid;
    std::string_view kind;
};

// Codes are compared as whole texts, so "1" does not match "001".
constexpr std::array<CategoryRow, 9> categories = {{
    {"001", "login"}, {"002", "card"}, {"003", "note"}, {"004", "identity"}, {"006", "document"},
    {"103", "driver_license"}, {"106", "passport"}, {"112", "api_key"}, {"114", "ssh_key"},
}};

// The address parts that come first, in this order; the other keys follow in byte order.
constexpr std::array<std::string_view, 5> address_order = {"street", "city", "state", "zip", "country"};

std::optional<FieldValue> text_value(const ExportJson& value, bool is_protected)
{
    // The type test must come first, because text_of throws on anything but a string.
    if (!value.is_string() || text_of(value).empty())
        return std::nullopt;
    return FieldValue{SecretText(text_of(value)), is_protected};
}

// The civil form of an instant, cut before the part that does not belong: "%Y-%m-%d" of a date,
// "%Y-%m" of a month.
std::optional<FieldValue> date_text(std::optional<kdbxmill::Timestamp> instant, std::size_t dropped)
{
    if (!instant)
        return std::nullopt;
    std::string text = instant->to_iso8601();
    // With "2024-05-01T..." the T is at index 10: dropping 0 leaves "2024-05-01", dropping 3
    // leaves "2024-05".
    text.resize(text.find('T') - dropped);
    return FieldValue{SecretText(text), false};
}

std::optional<FieldValue> month_year(const ExportJson& value)
{
    const std::optional<std::int64_t> number = as_integer(value);
    if (!number)
        return std::nullopt;
    // The number is year times 100 plus month: 202405 gives 2024 and 5, while 202413 is refused
    // for month 13. A negative number leaves a remainder below 1 and is refused as well.
    const std::int64_t year = *number / 100;
    const std::int64_t month = *number % 100;
    if (month < 1 || month > 12 || year < kdbxmill::Timestamp::min_year || year > kdbxmill::Timestamp::max_year)
        return std::nullopt;
    return date_text(kdbxmill::Timestamp::from_civil({.year = year, .month = static_cast<int>(month)}), 3);
}

std::optional<FieldValue> address(const ExportJson& value)
{
    if (!value.is_object())
        return std::nullopt;
    // The fixed parts are listed whether present or not; the loop below skips the ones without
    // text.
    std::vector<std::string_view> keys(std::begin(address_order), std::end(address_order));
    for (const auto& [key, part] : value.items()) {
        const std::string_view name(key.data(), key.size());
        if (std::ranges::find(address_order, name) == address_order.end())
            keys.push_back(name);  // the map hands them out in byte order
    }
    kdbxmill::SecretBytes joined;
    for (const std::string_view key : keys) {
        const std::optional<std::string_view> text = text_member(value, key);
        if (!text || text->empty())
            continue;
        // The line break goes only between parts, so a missing street or state leaves no blank
        // line: city "Bonn" and country "DE" give two lines.
        if (!joined.empty())
            joined.extend(std::string_view("\n"));
        joined.extend(*text);
    }
    if (joined.empty())
        return std::nullopt;
    return FieldValue{SecretText(std::move(joined)), false};
}

}  // namespace

std::optional<FieldValue> field_value(const ExportJson& value)
{
    // Also true for null, so begin below always has an element. The caller must pass an object,
    // since key() throws for other types.
    if (value.empty())
        return std::nullopt;
    // The map is ordered by bytes, not by the text's order: with both "string" and "concealed"
    // present, "concealed" comes first and the value is protected.
    const auto first = value.begin();
    const std::string_view key(first.key().data(), first.key().size());
    const auto row = std::ranges::find(value_kinds, key, &KindRow::key);
    if (row == value_kinds.end())
        return std::nullopt;
    const ExportJson& inner = first.value();
    switch (row->kind) {
    case ValueKind::Text:
        return text_value(inner, false);
    case ValueKind::SecretText:
        return text_value(inner, true);
    case ValueKind::SshKey: {
        // member gives null when the inner value is not an object, so a bare string under "sshKey"
        // yields nothing.
        const ExportJson* key_text = member(inner, "privateKey");
        return key_text == nullptr ? std::nullopt : text_value(*key_text, true);
    }
    case ValueKind::Date: {
        // Seconds since 1970 UTC, so 0 is a real date and gives "1970-01-01".
        const std::optional<std::int64_t> seconds = as_integer(inner);
        return seconds ? date_text(kdbxmill::Timestamp::from_unix(*seconds), 0) : std::nullopt;
    }
    case ValueKind::MonthYear:
        return month_year(inner);
    case ValueKind::Address:
        return address(inner);
    }
    // Each ValueKind returns above; control gets here only for a value outside the enumeration.
    return std::nullopt;
}

std::string category_kind(const ExportJson& item)
{
    if (const std::optional<std::string_view> uuid = text_member(item, "categoryUuid")) {
        const auto row = std::ranges::find(categories, *uuid, &CategoryRow::uuid);
        if (row != categories.end())
            return std::string(row->kind);
    }
    return "item";
}

std::optional<std::string> format_import_time(const ExportJson& item, std::string_view key)
{
    const std::optional<std::int64_t> seconds = integer_member(item, key);
    // Tests for presence, not for zero: a stored 0 is still passed on as a time.
    return seconds ? import_time_text(*seconds) : std::nullopt;
}

}  // namespace tarnwick::imports
