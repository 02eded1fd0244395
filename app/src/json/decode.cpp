/*
 * Turns parsed JSON values into the program's types, or into the text that tells why they do not
 * fit. The scalar decoders test the value's kind first and convert nothing, so the string "1" is
 * no number. decode_record hands each value to its field's take function, and TRY passes the first
 * failure up. Fields taken before a failure stay taken, so the caller must drop the half-built
 * record.
 */
#include "json/decode.hpp"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

namespace tarnwick::app {

std::string unexpected_text(const JsonValue& value)
{
    switch (value.kind) {
    case JsonValue::Kind::Null: return "null";
    case JsonValue::Kind::Bool: return fmt::format("boolean `{}`", value.boolean);
    case JsonValue::Kind::Negative: return fmt::format("integer `{}`", value.negative);
    case JsonValue::Kind::Unsigned: return fmt::format("integer `{}`", value.unsigned_value);
    case JsonValue::Kind::Float: return fmt::format("floating point `{}`", value.number_text);
    case JsonValue::Kind::String: return "a string";
    case JsonValue::Kind::Array: return "a sequence";
    case JsonValue::Kind::Object: return "a map";
    }
    return "a value";
}

std::string invalid_type(const JsonValue& value, std::string_view expected)
{
    return fmt::format("invalid type: {}, expected {}", unexpected_text(value), expected);
}

Decoded<bool> decode_bool(const JsonValue& value)
{
    if (value.kind != JsonValue::Kind::Bool)
        return kdbxmill::fail(invalid_type(value, "a boolean"));
    return value.boolean;
}

namespace {

Decoded<std::uint64_t> decode_unsigned(const JsonValue& value, std::string_view type_name)
{
    if (value.kind == JsonValue::Kind::Unsigned)
        return value.unsigned_value;
    // A negative integer has the right type but lies out of range, so it gets its own text: -1
    // gives "invalid value: integer `-1`, expected u64", while 2.5 gives "invalid type: floating
    // point `2.5`, expected u64".
    if (value.kind == JsonValue::Kind::Negative)
        return kdbxmill::fail(fmt::format("invalid value: integer `{}`, expected {}", value.negative, type_name));
    return kdbxmill::fail(invalid_type(value, type_name));
}

}  // namespace

Decoded<std::uint64_t> decode_u64(const JsonValue& value)
{
    return decode_unsigned(value, "u64");
}

Decoded<std::uint64_t> decode_usize(const JsonValue& value)
{
    // Callers may narrow the 64-bit result to size_t without loss; where the sizes differ, the
    // build stops here.
    static_assert(sizeof(std::size_t) == sizeof(std::uint64_t));
    return decode_unsigned(value, "usize");
}

Decoded<std::string> decode_text(const JsonValue& value)
{
    if (value.kind != JsonValue::Kind::String)
        return kdbxmill::fail(invalid_type(value, "a string"));
    return std::string(value.string_view());
}

Decoded<kdbxmill::SecretText> decode_secret_text(const JsonValue& value)
{
    if (value.kind != JsonValue::Kind::String)
        return kdbxmill::fail(invalid_type(value, "a string"));
    // The value is const, so its text is cloned and the original stays in the document.
    // decode_value moves the text instead where it can.
    return kdbxmill::SecretText(value.text.clone());
}

Decoded<void> refuse_nul(std::string_view text)
{
    // The view carries its length, so a NUL in the middle is found too, where a C string would end
    // early.
    if (text.find('\0') != std::string_view::npos)
        return kdbxmill::fail(std::string(nul_byte_text));
    return {};
}

Decoded<std::filesystem::path> decode_path(const JsonValue& value)
{
    if (value.kind != JsonValue::Kind::String)
        return kdbxmill::fail(invalid_type(value, "path string"));
    // Tested before the path is built, so no path returned from here holds a NUL.
    TRY(refuse_nul(value.string_view()));
    return std::filesystem::path(std::string(value.string_view()));
}

std::string expected_variants(std::span<const std::string_view> names)
{
    switch (names.size()) {
    case 0: return "no variants";
    case 1: return fmt::format("`{}`", names[0]);
    case 2: return fmt::format("`{}` or `{}`", names[0], names[1]);
    default: break;
    }
    std::string text = "one of ";
    for (std::size_t i = 0; i < names.size(); ++i)
        text += fmt::format("{}`{}`", i == 0 ? "" : ", ", names[i]);
    return text;
}

// The index follows the order of names, so reordering them changes what callers receive: with
// "low" and "high", the text "high" gives 1. An unknown name is quoted in the failure text, so
// this is not for secret values.
Decoded<std::size_t> decode_variant(const JsonValue& value, std::span<const std::string_view> names)
{
    if (value.kind != JsonValue::Kind::String)
        return kdbxmill::fail(invalid_type(value, "variant identifier"));
    const auto found = std::find(names.begin(), names.end(), value.string_view());
    if (found == names.end())
        return kdbxmill::fail(fmt::format("unknown variant `{}`, expected {}", value.string_view(), expected_variants(names)));
    return static_cast<std::size_t>(found - names.begin());
}

namespace {

// Items match fields by position, and only optional fields may be left off the end. With three
// fields of which the last is optional, two items pass, one item fails as "invalid length 1", and
// four fail before any field is taken.
Decoded<void> decode_array_form(const JsonValue& value, const RecordShape& shape, std::span<const RecordField> fields)
{
    if (value.items.size() > fields.size())
        return kdbxmill::fail(fmt::format("invalid length {}, expected fewer elements in array", value.items.size()));
    for (std::size_t i = 0; i < value.items.size(); ++i)
        TRY(fields[i].take(value.items[i]));
    for (std::size_t i = value.items.size(); i < fields.size(); ++i)
        if (fields[i].required)
            return kdbxmill::fail(fmt::format("invalid length {}, expected {} with {} elements", value.items.size(),
                                              shape.expected, fields.size()));
    return {};
}

}  // namespace

Decoded<void> decode_record(const JsonValue& value, const RecordShape& shape, std::span<const RecordField> fields)
{
    // Without array_form an array falls through to the next test and is refused as "a sequence".
    if (value.kind == JsonValue::Kind::Array && shape.array_form)
        return decode_array_form(value, shape, fields);
    if (value.kind != JsonValue::Kind::Object)
        return kdbxmill::fail(invalid_type(value, shape.expected));
    // One flag for each field serves both the duplicate test and the search for missing fields.
    std::vector<bool> seen(fields.size(), false);
    for (const JsonMember& member : value.members) {
        const auto field = std::find_if(fields.begin(), fields.end(),
                                        [&](const RecordField& f) { return f.name == member.key; });
        if (field == fields.end())
            continue;
        const auto index = static_cast<std::size_t>(field - fields.begin());
        // Tested before take, so a repeated key never overwrites the first value. Command
        // arguments differ: there the last member under a key wins.
        if (seen[index])
            return kdbxmill::fail(fmt::format("duplicate field `{}`", field->name));
        seen[index] = true;
        TRY(field->take(member.value));
    }
    // This has to wait for the end of the members, which may come in any order. The first absent
    // field in declaration order is the one named. A member given as null counts as seen, and its
    // take function decides whether null will do.
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (fields[i].required && !seen[i])
            return kdbxmill::fail(fmt::format("missing field `{}`", fields[i].name));
    return {};
}

}  // namespace tarnwick::app
