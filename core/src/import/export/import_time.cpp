/*
 * Converts between Unix seconds and the UTC text of imported items, with kdbxmill::Timestamp in
 * the middle both ways. Parsing takes the year first, because its length varies; what follows has
 * a fixed length, so it is checked against a pattern and its numbers are read from constant
 * offsets. A text that fails a step gives none.
 */
#include "import/export/import_time.hpp"

#include <array>

namespace tarnwick::imports {
namespace {

// The digits of text[at..at+count) as a number; none when one is not a digit.
std::optional<std::int64_t> digits(std::string_view text, std::size_t at, std::size_t count)
{
    if (at + count > text.size())
        return std::nullopt;
    std::int64_t value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
        // Callers ask for two to six digits, so the value stays far below overflow.
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// The year at the front: four digits, or a sign and at least four digits (at most as many as the
// model's years take). Sets `end` past it.
std::optional<std::int64_t> year_of(std::string_view text, std::size_t& end)
{
    const bool signed_year = !text.empty() && (text[0] == '+' || text[0] == '-');
    const std::size_t start = signed_year ? 1 : 0;
    end = start;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9')
        ++end;
    const std::size_t count = end - start;
    // An unsigned year has exactly four digits, a signed one four to six: "2024" and "+12024"
    // pass, "12024" and "+999" do not.
    if (count < 4 || (!signed_year && count != 4) || count > 6)
        return std::nullopt;
    const std::optional<std::int64_t> year = digits(text, start, count);
    if (!year)
        return std::nullopt;
    return signed_year && text[0] == '-' ? -*year : *year;
}

}  // namespace

std::optional<std::string> import_time_text(std::int64_t unix_seconds)
{
    const std::optional<kdbxmill::Timestamp> instant = kdbxmill::Timestamp::from_unix(unix_seconds);
    if (!instant)
        return std::nullopt;
    return instant->to_iso8601();
}

std::optional<kdbxmill::Timestamp> parse_import_time(std::string_view text)
{
    std::size_t at = 0;
    const std::optional<std::int64_t> year = year_of(text, at);
    if (!year)
        return std::nullopt;
    const std::string_view rest = text.substr(at);
    constexpr std::string_view form = "-MM-DDTHH:MM:SSZ";
    // Equal length rules out trailing text, fractions of a second and offsets, and keeps rest[i]
    // below in range.
    if (rest.size() != form.size())
        return std::nullopt;
    for (std::size_t i = 0; i < form.size(); ++i) {
        const bool literal = form[i] == '-' || form[i] == 'T' || form[i] == ':' || form[i] == 'Z';
        if (literal && rest[i] != form[i])
            return std::nullopt;
    }
    std::array<int, 5> part{};
    // In "-03-09T14:05:30Z" these give 3, 9, 14, 5 and 30; whether such a date exists is left to
    // from_civil.
    constexpr std::array<std::size_t, 5> offsets = {1, 4, 7, 10, 13};
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        const std::optional<std::int64_t> value = digits(rest, offsets[i], 2);
        if (!value)
            return std::nullopt;
        part[i] = static_cast<int>(*value);
    }
    return kdbxmill::Timestamp::from_civil(kdbxmill::CivilTime{
        .year = *year, .month = part[0], .day = part[1], .hour = part[2], .minute = part[3], .second = part[4]});
}

}  // namespace tarnwick::imports
