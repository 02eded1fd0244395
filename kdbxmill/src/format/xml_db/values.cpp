#include "format/xml_db/values.hpp"

#include <array>
#include <vector>

#include <fmt/format.h>

#include "util/utf8.hpp"

namespace kdbxmill::xml_db {

namespace {

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// Accumulates decimal digits left to right; the first bad character or the first overflow
// decides the error, as in the integer parsing these messages come from.
template <class T>
Result<T, ValueError> accumulate_digits(std::string_view digits, bool negative)
{
    T value = 0;
    for (const char c : digits) {
        if (!is_digit(c))
            return fail(ValueError::of_int(ValueError::IntError::InvalidDigit));
        const T digit = c - '0';
        const bool overflow = negative ? __builtin_mul_overflow(value, 10, &value) ||
                                             __builtin_sub_overflow(value, digit, &value)
                                       : __builtin_mul_overflow(value, 10, &value) ||
                                             __builtin_add_overflow(value, digit, &value);
        if (overflow)
            return fail(ValueError::of_int(negative ? ValueError::IntError::NegOverflow
                                           : ValueError::IntError::PosOverflow));
    }
    return value;
}

// Lower-cases ASCII letters only. Full Unicode lower-casing decides the same for the words we
// compare with: the only characters outside ASCII whose lower-case forms hold ASCII letters are
// U+212A (to "k") and U+0130 (to "i" and U+0307), and neither can complete "true", "false" or
// "null".
std::string ascii_lower(std::string_view text)
{
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

std::string_view int_error_text(ValueError::IntError error)
{
    switch (error) {
    case ValueError::IntError::Empty:
        return "cannot parse integer from empty string";
    case ValueError::IntError::InvalidDigit:
        return "invalid digit found in string";
    case ValueError::IntError::PosOverflow:
        return "number too large to fit in target type";
    case ValueError::IntError::NegOverflow:
        return "number too small to fit in target type";
    }
    return {};
}

// The length of the excerpt's part of the text: at most the limit, ending before a continuation
// byte.
std::size_t excerpt_cut(std::string_view text)
{
    if (text.size() <= message_excerpt_length)
        return text.size();
    std::size_t cut = message_excerpt_length;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xc0) == 0x80)
        --cut;
    return cut;
}

constexpr std::string_view ellipsis = "\u2026";

}  // namespace

ValueError ValueError::of_int(IntError error)
{
    ValueError value;
    value.int_error = error;
    return value;
}

ValueError ValueError::of_text(Kind kind, std::string_view text)
{
    ValueError value;
    value.kind = kind;
    value.text = excerpt(text);
    return value;
}

ValueError ValueError::of_base64(Base64Error error)
{
    ValueError value;
    value.kind = Kind::Base64;
    value.base64 = error;
    return value;
}

ValueError ValueError::of_number(Kind kind, std::int64_t number)
{
    ValueError value;
    value.kind = kind;
    value.number = number;
    return value;
}

std::string ValueError::message() const
{
    switch (kind) {
    case Kind::Number:
        return fmt::format("error parsing: {}", int_error_text(int_error));
    case Kind::InvalidBoolean:
        return "Invalid boolean string: " + text;
    case Kind::Base64:
        return base64.message();
    case Kind::UuidLength:
        return fmt::format("invalid length: expected 16 bytes, found {}", number);
    case Kind::InvalidColor:
        return "Cannot parse color: '" + text + "'";
    case Kind::TimestampLength:
        return fmt::format("invalid timestamp: expected at least 8 bytes, found {}", number);
    case Kind::TimestampRange:
        return fmt::format("invalid timestamp: {} seconds since 0001-01-01T00:00:00 is out of range",
                           number);
    case Kind::InvalidReference:
        return fmt::format("invalid type: string {}, expected usize", quoted(text));
    }
    return {};
}

bool is_blank(std::string_view text)
{
    return kdbxmill::trim_white_space(text).empty();
}

std::string_view trim_white_space(std::string_view text)
{
    return kdbxmill::trim_white_space(text);
}

Result<std::uint64_t, ValueError> number_parse(std::string_view text)
{
    if (text.empty())
        return fail(ValueError::of_int(ValueError::IntError::Empty));
    if (text == "+" || text == "-")
        return fail(ValueError::of_int(ValueError::IntError::InvalidDigit));
    if (text.front() == '+')
        text.remove_prefix(1);
    return accumulate_digits<std::uint64_t>(text, false);
}

Result<std::int64_t, ValueError> signed_number_parse(std::string_view text)
{
    if (text.empty())
        return fail(ValueError::of_int(ValueError::IntError::Empty));
    if (text == "+" || text == "-")
        return fail(ValueError::of_int(ValueError::IntError::InvalidDigit));
    const bool negative = text.front() == '-';
    if (text.front() == '+' || negative)
        text.remove_prefix(1);
    return accumulate_digits<std::int64_t>(text, negative);
}

Result<std::optional<bool>, ValueError> bool_parse(std::string_view text, BoolForm form)
{
    const std::string lower = ascii_lower(text);
    if (lower == "true" || lower == "1")
        return true;
    if (lower == "false" || lower == "0")
        return false;
    if (lower == "null" && form == BoolForm::Optional)
        return std::optional<bool>{};
    return fail(ValueError::of_text(ValueError::Kind::InvalidBoolean, text));
}

Result<Uuid, ValueError> uuid_parse(std::string_view text)
{
    std::array<std::uint8_t, 18> small;  // a well-formed id's 24 symbols, decoded on the stack
    std::vector<std::uint8_t> large;
    const auto bytes = TRY_WITH(base64_decode_small(text, small, large), ValueError::of_base64);
    if (bytes.size() != 16)
        return fail(ValueError::of_number(ValueError::Kind::UuidLength,
                                          static_cast<std::int64_t>(bytes.size())));
    return Uuid::from_bytes(std::span<const std::uint8_t, 16>(bytes.data(), 16));
}

Result<Color, ValueError> color_parse(std::string_view text)
{
    const auto refused = [&] {
        return fail(ValueError::of_text(ValueError::Kind::InvalidColor, text));
    };
    if (text.size() != 7 || text.front() != '#')
        return refused();
    std::string_view digits = text;
    while (!digits.empty() && digits.front() == '#')
        digits.remove_prefix(1);
    if (!digits.empty() && digits.front() == '+')
        digits.remove_prefix(1);
    if (digits.empty())
        return refused();
    std::uint32_t value = 0;
    for (const char c : digits) {
        const int digit = hex_digit_value(c);
        if (digit < 0)
            return refused();
        value = value << 4 | static_cast<std::uint32_t>(digit);
    }
    return Color{static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 8),
                 static_cast<std::uint8_t>(value)};
}

Result<std::uint64_t, ValueError> reference_number_parse(std::string_view text)
{
    static constexpr std::string_view ascii_space = " \t\n\r";
    std::string_view rest = text;
    const std::size_t first = rest.find_first_not_of(ascii_space);
    rest = first == std::string_view::npos ? std::string_view{} : rest.substr(first);
    rest = rest.substr(0, rest.find_last_not_of(ascii_space) + 1);
    if (!rest.empty() && rest.front() == '+')
        rest.remove_prefix(1);
    auto value = accumulate_digits<std::uint64_t>(rest, false);
    if (rest.empty() || !value)
        return fail(ValueError::of_text(ValueError::Kind::InvalidReference, text));
    return *value;
}

std::string bool_text(bool value)
{
    return value ? "True" : "False";
}

std::string tristate_text(std::optional<bool> value)
{
    return value ? bool_text(*value) : "null";
}

std::string color_text(const Color& color)
{
    return fmt::format("#{:02X}{:02X}{:02X}", color.r, color.g, color.b);
}

std::string uuid_text(const Uuid& id)
{
    return base64_encode(id.bytes);
}

std::string excerpt(std::string_view text)
{
    const std::size_t cut = excerpt_cut(text);
    std::string out(text.substr(0, cut));
    if (cut < text.size())
        out += ellipsis;
    return out;
}

std::string quoted(std::string_view whole)
{
    const std::string_view text = whole.substr(0, excerpt_cut(whole));
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\0': out += "\\0"; break;
        default:
            if (byte < 0x20 || byte == 0x7f)
                out += fmt::format("\\u{{{:x}}}", byte);
            else
                out.push_back(c);
        }
    }
    if (text.size() < whole.size())
        out += ellipsis;
    out += '"';
    return out;
}

}  // namespace kdbxmill::xml_db
