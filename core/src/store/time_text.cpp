/*
 * Converts instants to time texts and back, and reads HTTP dates. is_time_text and parse_time_text
 * share time_fields, which checks a text against the digit_fields table; parse_time_text then
 * hands the values to Timestamp::from_civil. The format string in time_text and that table
 * describe the same layout and must change together.
 */
#include "store/time_text.hpp"

#include <array>

#include <fmt/format.h>

namespace tarnwick::store {

std::string time_text(const kdbxmill::Timestamp& instant)
{
    const kdbxmill::CivilTime civil = instant.civil();
    // The division cuts off rather than rounds: 678'999'999 nanoseconds give 678, and the field
    // never reaches a fourth digit. The length of 20 holds for years 0 to 9999.
    return fmt::format("{:04}{:02}{:02}T{:02}{:02}{:02}.{:03}Z", civil.year, civil.month, civil.day, civil.hour,
                       civil.minute, civil.second, civil.nanos / 1'000'000);
}

std::string backup_timestamp(const system::Clock& clock)
{
    return time_text(clock.now());
}

namespace {

// The digit fields of a time text: where each starts, how long it is, its least and greatest value.
struct DigitField {
    std::size_t at;
    std::size_t length;
    int least;
    int most;
};

// The positions left out, 8, 15 and 19, are those of "T", "." and "Z". A leap second written as 60
// is refused.
constexpr std::array<DigitField, 7> digit_fields{{
    {0, 4, 0, 9999},  // year
    {4, 2, 1, 12},    // month
    {6, 2, 1, 31},    // day
    {9, 2, 0, 23},    // hour
    {11, 2, 0, 59},   // minute
    {13, 2, 0, 59},   // second
    {16, 3, 0, 999},  // millisecond
}};

// The fields' values in the order of digit_fields; none unless the text has the exact form.
std::optional<std::array<int, digit_fields.size()>> time_fields(std::string_view text)
{
    // The size is tested first because the fixed positions read here and below are not
    // bounds-checked.
    if (text.size() != time_text_length || text[8] != 'T' || text[15] != '.' || text[19] != 'Z')
        return std::nullopt;
    std::array<int, digit_fields.size()> values{};
    for (std::size_t f = 0; f < digit_fields.size(); ++f) {
        const DigitField& field = digit_fields[f];
        int value = 0;
        for (std::size_t i = field.at; i < field.at + field.length; ++i) {
            if (text[i] < '0' || text[i] > '9')
                return std::nullopt;
            value = value * 10 + (text[i] - '0');
        }
        if (value < field.least || value > field.most)
            return std::nullopt;
        values[f] = value;
    }
    return values;
}

}  // namespace

bool is_time_text(std::string_view text)
{
    // Each field is checked alone, so "20230231T000000.000Z" passes here although February has no
    // day 31.
    return time_fields(text).has_value();
}

std::optional<kdbxmill::Timestamp> parse_time_text(std::string_view text)
{
    const auto fields = time_fields(text);
    if (!fields)
        return std::nullopt;
    // The names are bound by position and must keep the order of digit_fields.
    const auto [year, month, day, hour, minute, second, millis] = *fields;
    const kdbxmill::CivilTime civil{.year = year, .month = month, .day = day, .hour = hour, .minute = minute,
                                    .second = second, .nanos = static_cast<std::uint32_t>(millis) * 1'000'000};
    return kdbxmill::Timestamp::from_civil(civil);
}

std::optional<kdbxmill::Timestamp> parse_http_date(std::string_view text)
{
    // "Www, DD Mmm YYYY HH:MM:SS GMT"; the weekday is not checked against the date.
    constexpr std::string_view months = "JanFebMarAprMayJunJulAugSepOctNovDec";
    // The length test makes all the fixed positions valid. Any three characters pass as the
    // weekday.
    if (text.size() != 29 || text.substr(3, 2) != ", " || text[7] != ' ' || text[11] != ' ' || text[16] != ' ' ||
        text[19] != ':' || text[22] != ':' || text.substr(25) != " GMT")
        return std::nullopt;
    // Reads digits only, without a range check; the numbers go to from_civil as they stand.
    const auto number = [&](std::size_t at, std::size_t length) -> std::optional<int> {
        int value = 0;
        for (std::size_t i = at; i < at + length; ++i) {
            if (text[i] < '0' || text[i] > '9')
                return std::nullopt;
            value = value * 10 + (text[i] - '0');
        }
        return value;
    };
    // "Nov" is found at 30, and 30 / 3 + 1 gives month 11. Letter case counts, so "nov" is not
    // found.
    const std::size_t month = months.find(text.substr(8, 3));
    const auto day = number(5, 2);
    const auto year = number(12, 4);
    const auto hour = number(17, 2);
    const auto minute = number(20, 2);
    const auto second = number(23, 2);
    // A find that is no multiple of 3 straddles two names, as "anF" does at 1, and is no month.
    if (month == std::string_view::npos || month % 3 != 0 || !day || !year || !hour || !minute || !second)
        return std::nullopt;
    return kdbxmill::Timestamp::from_civil(kdbxmill::CivilTime{.year = *year, .month = static_cast<int>(month / 3) + 1,
                                                               .day = *day, .hour = *hour, .minute = *minute,
                                                               .second = *second});
}

}  // namespace tarnwick::store
