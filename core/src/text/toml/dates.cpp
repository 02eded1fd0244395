/*
 * Reads a date, a time or both from one word by fixed positions, with the offset taken last. Each
 * helper checks its own shape and ranges and yields nothing on a mismatch, and the caller makes
 * sure that no text is left over. The fields left unset tell which kind of value was written.
 */
#include <cstddef>

#include "text/toml/scalars.hpp"

namespace tarnwick::toml {
namespace {

// A run of exactly n decimal digits at `at`.
std::optional<int> digits(std::string_view word, std::size_t at, std::size_t n)
{
    // Success also proves that the word reaches `at + n`, which the callers rely on when they read
    // separators by index.
    if (word.size() < at + n)
        return std::nullopt;
    int value = 0;
    for (std::size_t i = at; i < at + n; ++i) {
        if (word[i] < '0' || word[i] > '9')
            return std::nullopt;
        value = value * 10 + (word[i] - '0');
    }
    return value;
}

// The month must be 1 to 12, as it indexes the table. 2000 and 2024 are leap years, 1900 is not.
int days_in_month(int year, int month)
{
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

// YYYY-MM-DD at the start of the word.
std::optional<LocalDate> date_part(std::string_view word)
{
    const auto year = digits(word, 0, 4), month = digits(word, 5, 2), day = digits(word, 8, 2);
    // The digits are tested first: a day found at 8 and 9 means that positions 4 and 7 exist.
    if (!year || !month || !day || word[4] != '-' || word[7] != '-')
        return std::nullopt;
    // The month's range is tested before the day's, so the table lookup stays within bounds.
    if (*month < 1 || *month > 12 || *day < 1 || *day > days_in_month(*year, *month))
        return std::nullopt;
    return LocalDate{*year, *month, *day};
}

// HH:MM:SS with an optional fraction; `used` tells how much of the word it took.
std::optional<LocalTime> time_part(std::string_view word, std::size_t& used)
{
    const auto hour = digits(word, 0, 2), minute = digits(word, 3, 2), second = digits(word, 6, 2);
    if (!hour || !minute || !second || word[2] != ':' || word[5] != ':')
        return std::nullopt;
    // A second of 60 is let through for leap seconds.
    if (*hour > 23 || *minute > 59 || *second > 60)
        return std::nullopt;
    LocalTime time{*hour, *minute, *second, 0};
    used = 8;
    if (used < word.size() && word[used] == '.') {
        std::size_t n = 0;
        // The first digit counts for 100 million nanoseconds, so ".5" gives 500000000. After nine
        // digits the scale is 0, and further ones add nothing but are still consumed.
        std::uint32_t scale = 100000000;
        while (used + 1 + n < word.size() && word[used + 1 + n] >= '0' && word[used + 1 + n] <= '9') {
            // Digits finer than a nanosecond are dropped, as the format asks, not rounded.
            time.nanos += static_cast<std::uint32_t>(word[used + 1 + n] - '0') * scale;
            scale /= 10;
            ++n;
        }
        // A point needs at least one digit after it.
        if (n == 0)
            return std::nullopt;
        used += 1 + n;
    }
    return time;
}

// "Z" or "±HH:MM", the whole of what is left.
std::optional<int> offset_part(std::string_view rest)
{
    if (rest == "Z" || rest == "z")
        return 0;
    // The exact size also refuses anything after the minutes.
    if (rest.size() != 6 || (rest[0] != '+' && rest[0] != '-') || rest[3] != ':')
        return std::nullopt;
    const auto hours = digits(rest, 1, 2), minutes = digits(rest, 4, 2);
    if (!hours || !minutes || *hours > 23 || *minutes > 59)
        return std::nullopt;
    // "-05:30" is 330 minutes, returned as -330.
    const int total = *hours * 60 + *minutes;
    return rest[0] == '-' ? -total : total;
}

}  // namespace

std::optional<DateTime> parse_date_time(std::string_view word)
{
    DateTime out;
    std::size_t used = 0;
    // A colon in third place marks a time alone, since a date has a digit there. Such a time takes
    // no offset: "07:32:00Z" leaves one byte unused and is refused.
    if (word.size() >= 3 && word[2] == ':') {
        out.time = time_part(word, used);
        if (!out.time || used != word.size())
            return std::nullopt;
        return out;
    }
    out.date = date_part(word);
    if (!out.date)
        return std::nullopt;
    if (word.size() == 10)
        return out;
    // The date took 10 bytes and the word is longer, so this position exists.
    const char delimiter = word[10];
    if (delimiter != 'T' && delimiter != 't' && delimiter != ' ')
        return std::nullopt;
    const std::string_view rest = word.substr(11);
    out.time = time_part(rest, used);
    if (!out.time)
        return std::nullopt;
    // No offset is left unset, which differs from "Z", stored as 0.
    if (used == rest.size())
        return out;
    // In "1979-05-27 07:32:00-07:00" the time uses 8 bytes, and "-07:00" gives -420.
    out.offset_minutes = offset_part(rest.substr(used));
    if (!out.offset_minutes)
        return std::nullopt;
    return out;
}

}  // namespace tarnwick::toml
