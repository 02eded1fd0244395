#pragma once
// The value kinds that the document's records are declared with. Each says how an element's
// text is read (and when it is absent) and how the value is written back.
//
// | kind                       | absent when         | read by            | written as          |
// |----------------------------|---------------------|--------------------|---------------------|
// | text                       | never               | taken as delivered | the text            |
// | optional_text              | nil, blank          | taken as delivered | the text            |
// | optional_number            | nil, blank          | number_parse       | decimal             |
// | optional_signed_number     | nil, blank          | signed_number_parse| decimal, "-"        |
// | boolean                    | never               | bool_parse, req.   | True, False         |
// | flag (attribute)           | never               | bool_parse, req.   | True, or left out   |
// | optional_boolean           | nil, blank, "null"  | bool_parse, opt.   | True, False         |
// | uuid                       | never               | uuid_parse         | base64              |
// | optional_uuid              | nil                 | uuid_parse         | base64              |
// | optional_uuid_lenient      | nil, blank          | uuid_parse         | base64              |
// | optional_color             | nil, blank          | color_parse        | #RRGGBB             |
// | optional_timestamp         | nil, blank          | timestamp_parse    | KDBX 4 form         |
// | optional_timestamp_strict  | nil                 | timestamp_parse    | KDBX 4 form         |
// | bytes                      | never               | base64             | base64              |
// | reference_number           | never               | ref. number parse  | decimal             |
//
// Records nest through kind::record<the_record> and kind::optional_record<the_record>; an
// optional record is absent when it carries nil.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "format/xml_db/record.hpp"
#include "format/xml_db/timestamp.hpp"
#include "format/xml_db/values.hpp"

namespace kdbxmill::xml_db::kind {

namespace detail {
Result<std::string, ValueError> parse_text(std::string_view text);
Result<std::optional<std::string>, ValueError> parse_optional_text(std::string_view text);
inline std::string take_text(std::string&& text) { return std::move(text); }
inline std::optional<std::string> take_optional_text(std::string&& text) { return std::move(text); }
Result<std::optional<std::uint64_t>, ValueError> parse_optional_number(std::string_view text);
Result<std::optional<std::int64_t>, ValueError> parse_optional_signed(std::string_view text);
Result<bool, ValueError> parse_boolean(std::string_view text);
Result<std::optional<bool>, ValueError> parse_optional_boolean(std::string_view text);
Result<std::optional<Uuid>, ValueError> parse_optional_uuid(std::string_view text);
Result<std::optional<Color>, ValueError> parse_optional_color(std::string_view text);
Result<std::optional<XmlTimestamp>, ValueError> parse_optional_timestamp(std::string_view text);
Result<std::vector<std::uint8_t>, ValueError> parse_bytes(std::string_view text);

std::optional<std::string> format_text(const std::string& value);
std::optional<std::string> format_optional_text(const std::optional<std::string>& value);
std::optional<std::string> format_optional_number(const std::optional<std::uint64_t>& value);
std::optional<std::string> format_optional_signed(const std::optional<std::int64_t>& value);
std::optional<std::string> format_number(const std::uint64_t& value);
std::optional<std::string> format_boolean(const bool& value);
std::optional<std::string> format_flag(const bool& value);
std::optional<std::string> format_optional_boolean(const std::optional<bool>& value);
std::optional<std::string> format_uuid(const Uuid& value);
std::optional<std::string> format_optional_uuid(const std::optional<Uuid>& value);
std::optional<std::string> format_optional_color(const std::optional<Color>& value);
std::optional<std::string> format_optional_timestamp(const std::optional<XmlTimestamp>& value);
std::optional<std::string> format_bytes(const std::vector<std::uint8_t>& value);
}  // namespace detail

inline constexpr ValueKind<std::string> text{&detail::parse_text, &detail::format_text, Absence::Never,
                                             &detail::take_text};
inline constexpr ValueKind<std::optional<std::string>> optional_text{
    &detail::parse_optional_text, &detail::format_optional_text, Absence::NilOrBlank, &detail::take_optional_text};
inline constexpr ValueKind<std::optional<std::uint64_t>> optional_number{
    &detail::parse_optional_number, &detail::format_optional_number, Absence::NilOrBlank};
inline constexpr ValueKind<std::optional<std::int64_t>> optional_signed_number{
    &detail::parse_optional_signed, &detail::format_optional_signed, Absence::NilOrBlank};
inline constexpr ValueKind<bool> boolean{&detail::parse_boolean, &detail::format_boolean};
inline constexpr ValueKind<bool> flag{&detail::parse_boolean, &detail::format_flag};
inline constexpr ValueKind<std::optional<bool>> optional_boolean{
    &detail::parse_optional_boolean, &detail::format_optional_boolean, Absence::NilOrBlank};
inline constexpr ValueKind<Uuid> uuid{&uuid_parse, &detail::format_uuid};
inline constexpr ValueKind<std::optional<Uuid>> optional_uuid{
    &detail::parse_optional_uuid, &detail::format_optional_uuid, Absence::Nil};
inline constexpr ValueKind<std::optional<Uuid>> optional_uuid_lenient{
    &detail::parse_optional_uuid, &detail::format_optional_uuid, Absence::NilOrBlank};
inline constexpr ValueKind<std::optional<Color>> optional_color{
    &detail::parse_optional_color, &detail::format_optional_color, Absence::NilOrBlank};
inline constexpr ValueKind<std::optional<XmlTimestamp>> optional_timestamp{
    &detail::parse_optional_timestamp, &detail::format_optional_timestamp, Absence::NilOrBlank};
inline constexpr ValueKind<std::optional<XmlTimestamp>> optional_timestamp_strict{
    &detail::parse_optional_timestamp, &detail::format_optional_timestamp, Absence::Nil};
inline constexpr ValueKind<std::vector<std::uint8_t>> bytes{&detail::parse_bytes,
                                                           &detail::format_bytes};
inline constexpr ValueKind<std::uint64_t> reference_number{&reference_number_parse,
                                                          &detail::format_number};

template <const auto& Rec>
inline constexpr RecordKind<Rec> record{};
template <const auto& Rec>
inline constexpr OptionalRecordKind<Rec> optional_record{};

}  // namespace kdbxmill::xml_db::kind
