/*
 * Turns element text into typed values and values back into text. The kinds in the header pair a
 * parser with a formatter and a rule for absence, so the parsers here do not test for nil or blank
 * text themselves. A parser passes a failed conversion on as a ValueError, while a formatter
 * cannot fail and returns nullopt where there is no text to write.
 */
#include "format/xml_db/kinds.hpp"

#include <fmt/format.h>

#include "util/base64.hpp"

namespace kdbxmill::xml_db::kind::detail {

namespace {

// An absent value gives nullopt without calling format, which therefore takes the bare value: 42
// becomes "42", and an empty optional stays empty.
template <class T, class F>
std::optional<std::string> format_present(const std::optional<T>& value, F format)
{
    if (!value)
        return std::nullopt;
    return format(*value);
}

}  // namespace

Result<std::string, ValueError> parse_text(std::string_view text)
{
    return std::string(text);
}

Result<std::optional<std::string>, ValueError> parse_optional_text(std::string_view text)
{
    // Even empty text becomes a present, empty string here. Only the Absence::NilOrBlank of
    // optional_text makes a blank element absent.
    return std::optional<std::string>(text);
}

Result<std::optional<std::uint64_t>, ValueError> parse_optional_number(std::string_view text)
{
    return TRY(number_parse(text));
}

Result<std::optional<std::int64_t>, ValueError> parse_optional_signed(std::string_view text)
{
    return TRY(signed_number_parse(text));
}

Result<bool, ValueError> parse_boolean(std::string_view text)
{
    // bool_parse yields an optional for the sake of the Optional form. The dereference relies on
    // the Required form giving a value whenever it succeeds.
    return *TRY(bool_parse(text, BoolForm::Required));
}

Result<std::optional<bool>, ValueError> parse_optional_boolean(std::string_view text)
{
    // Passed on unchanged, because bool_parse itself answers with an empty optional for the text
    // "null".
    return bool_parse(text, BoolForm::Optional);
}

Result<std::optional<Uuid>, ValueError> parse_optional_uuid(std::string_view text)
{
    return TRY(uuid_parse(text));
}

Result<std::optional<Color>, ValueError> parse_optional_color(std::string_view text)
{
    return TRY(color_parse(text));
}

Result<std::optional<XmlTimestamp>, ValueError> parse_optional_timestamp(std::string_view text)
{
    return TRY(timestamp_parse(text));
}

Result<std::vector<std::uint8_t>, ValueError> parse_bytes(std::string_view text)
{
    return TRY_WITH(base64_decode(text), ValueError::of_base64);
}

std::optional<std::string> format_text(const std::string& value)
{
    return value;
}

std::optional<std::string> format_optional_text(const std::optional<std::string>& value)
{
    return value;
}

std::optional<std::string> format_optional_number(const std::optional<std::uint64_t>& value)
{
    return format_present(value, [](std::uint64_t n) { return fmt::format("{}", n); });
}

std::optional<std::string> format_optional_signed(const std::optional<std::int64_t>& value)
{
    return format_present(value, [](std::int64_t n) { return fmt::format("{}", n); });
}

std::optional<std::string> format_number(const std::uint64_t& value)
{
    return fmt::format("{}", value);
}

std::optional<std::string> format_boolean(const bool& value)
{
    return bool_text(value);
}

std::optional<std::string> format_flag(const bool& value)
{
    // False is expressed by leaving the attribute out, unlike format_boolean, which writes a text
    // for both values.
    if (!value)
        return std::nullopt;
    return bool_text(value);
}

std::optional<std::string> format_optional_boolean(const std::optional<bool>& value)
{
    return format_present(value, bool_text);
}

std::optional<std::string> format_uuid(const Uuid& value)
{
    return uuid_text(value);
}

std::optional<std::string> format_optional_uuid(const std::optional<Uuid>& value)
{
    return format_present(value, uuid_text);
}

std::optional<std::string> format_optional_color(const std::optional<Color>& value)
{
    return format_present(value, color_text);
}

std::optional<std::string> format_optional_timestamp(const std::optional<XmlTimestamp>& value)
{
    // Only the instant is used, so the form in which the time was read does not survive a rewrite.
    return format_present(value, [](const XmlTimestamp& t) { return timestamp_write(t.instant); });
}

std::optional<std::string> format_bytes(const std::vector<std::uint8_t>& value)
{
    return base64_encode(value);
}

}  // namespace kdbxmill::xml_db::kind::detail
