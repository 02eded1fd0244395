/*
 * Reads a time by trying the strict text form and then base64, and writes it back as base64 of
 * eight little-endian bytes. Parsing records which form was found, while `written_form` marks
 * every time it converts as KDBX 4. Absent times pass through both optional converters unchanged.
 */
#include "format/xml_db/timestamp.hpp"

#include <array>
#include <optional>

#include "util/base64.hpp"
#include "util/endian.hpp"

namespace kdbxmill::xml_db {

namespace {

// A fixed-width field of decimal digits at text[at], or none.
std::optional<int> fixed_digits(std::string_view text, std::size_t at, std::size_t width)
{
    // The caller must ensure that `at + width` lies within the text, as the index is unchecked.
    // "2024" builds up as 2, 20, 202, 2024.
    int value = 0;
    for (std::size_t i = 0; i < width; ++i) {
        const char c = text[at + i];
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// "YYYY-MM-DDTHH:MM:SSZ" exactly: no fraction, no other zone, nothing before or after.
std::optional<Timestamp> parse_text_form(std::string_view text)
{
    static constexpr std::string_view pattern = "0000-00-00T00:00:00Z";
    // Comes first because it keeps every index below in range; the pattern has 20 characters.
    if (text.size() != pattern.size())
        return std::nullopt;
    // A '0' in the pattern marks a digit place, which is left to `fixed_digits`; all other
    // characters must match exactly.
    for (std::size_t i = 0; i < pattern.size(); ++i)
        if (pattern[i] != '0' && text[i] != pattern[i])
            return std::nullopt;
    const auto year = fixed_digits(text, 0, 4);
    const auto month = fixed_digits(text, 5, 2);
    const auto day = fixed_digits(text, 8, 2);
    const auto hour = fixed_digits(text, 11, 2);
    const auto minute = fixed_digits(text, 14, 2);
    const auto second = fixed_digits(text, 17, 2);
    if (!year || !month || !day || !hour || !minute || !second)
        return std::nullopt;
    return Timestamp::from_civil(CivilTime{*year, *month, *day, *hour, *minute, *second, 0});
}

}  // namespace

Result<XmlTimestamp, ValueError> timestamp_parse(std::string_view text)
{
    // Trying this form first cannot take a KDBX 4 value by mistake, since ':' is not a base64
    // character.
    if (const auto instant = parse_text_form(text))
        return XmlTimestamp{*instant, TimestampForm::Text};
    // Eight bytes take twelve symbols.
    std::array<std::uint8_t, 12> small;
    std::vector<std::uint8_t> large;
    const auto bytes = TRY_WITH(base64_decode_small(text, small, large), ValueError::of_base64);
    // Guards the eight-byte load below against shorter input.
    if (bytes.size() < 8)
        return fail(ValueError::of_number(ValueError::Kind::TimestampLength,
                                          static_cast<std::int64_t>(bytes.size())));
    const auto seconds = load_le<std::int64_t>(bytes);
    const auto instant = Timestamp::from_kdbx_seconds(seconds);
    if (!instant)
        return fail(ValueError::of_number(ValueError::Kind::TimestampRange, seconds));
    return XmlTimestamp{*instant, TimestampForm::Kdbx4};
}

std::string timestamp_write(const Timestamp& instant)
{
    return base64_encode(timestamp_bytes(instant));
}

std::array<std::uint8_t, 8> timestamp_bytes(const Timestamp& instant)
{
    std::array<std::uint8_t, 8> bytes{};
    // The byte order is fixed whatever the host: a count of 1 gives 01 followed by seven zero
    // bytes, written as "AQAAAAAAAAA=".
    store_le<std::int64_t>(bytes, instant.kdbx_seconds());
    return bytes;
}

std::optional<Timestamp> instant_of(const std::optional<XmlTimestamp>& time)
{
    if (!time)
        return std::nullopt;
    return time->instant;
}

std::optional<XmlTimestamp> written_form(const std::optional<Timestamp>& instant)
{
    if (!instant)
        return std::nullopt;
    return XmlTimestamp{*instant, TimestampForm::Kdbx4};
}

}  // namespace kdbxmill::xml_db
