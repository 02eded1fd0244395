/*
 * Parses date-time texts strictly by hand and converts them between UTC and the local zone with
 * the C time functions. Both directions share read_stamp, which checks layout and calendar, and
 * to_tm; parse_instant adds the zone. The small readers advance a shared position, and the callers
 * require it to reach the end, so trailing text is refused.
 */
#include "screens/editor/local_time.hpp"

#include <cstdio>
#include <ctime>

namespace tarnwick::ui {

namespace {

// Reads exactly `width` digits at `pos`.
bool digits(std::string_view s, std::size_t& pos, std::size_t width, int& out)
{
    // pos moves only on success, while out may hold a partial number after a failure. "07" reads
    // as 0, then 0 * 10 + 7 = 7.
    if (pos + width > s.size())
        return false;
    out = 0;
    for (std::size_t i = 0; i < width; ++i) {
        char c = s[pos + i];
        if (c < '0' || c > '9')
            return false;
        out = out * 10 + (c - '0');
    }
    pos += width;
    return true;
}

bool expect(std::string_view s, std::size_t& pos, char c)
{
    if (pos >= s.size() || s[pos] != c)
        return false;
    ++pos;
    return true;
}

struct Stamp {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// The month is checked before it indexes the table. February has 29 there, and the leap test then
// refuses day 29 in ordinary years: 2000 and 2024 pass, 1900 and 2023 do not. A second of 60 is
// refused too.
bool days_fit(const Stamp& t)
{
    static constexpr int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > days[t.month - 1])
        return false;
    bool leap = (t.year % 4 == 0 && t.year % 100 != 0) || t.year % 400 == 0;
    return !(t.month == 2 && t.day == 29 && !leap) && t.hour < 24 && t.minute < 60 && t.second < 60;
}

// "YYYY-MM-DDTHH:MM" with optional ":SS" and, when `fraction`, an optional fraction; the rest of
// the text is left at `pos`.
bool read_stamp(std::string_view s, std::size_t& pos, Stamp& t, bool fraction)
{
    if (!(digits(s, pos, 4, t.year) && expect(s, pos, '-') && digits(s, pos, 2, t.month) && expect(s, pos, '-') &&
          digits(s, pos, 2, t.day) && expect(s, pos, 'T') && digits(s, pos, 2, t.hour) && expect(s, pos, ':') &&
          digits(s, pos, 2, t.minute)))
        return false;
    if (pos < s.size() && s[pos] == ':') {
        ++pos;
        if (!digits(s, pos, 2, t.second))
            return false;
        // Fraction digits are skipped, not rounded: "05.999" still means second 5. A dot without a
        // digit after it fails.
        if (fraction && pos < s.size() && s[pos] == '.') {
            ++pos;
            std::size_t start = pos;
            while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9')
                ++pos;
            if (pos == start)
                return false;
        }
    }
    return days_fit(t);
}

// std::tm counts years from 1900 and months from 0, so March 2024 becomes 124 and 2. The -1 lets
// mktime work out itself whether daylight saving applies.
std::tm to_tm(const Stamp& t)
{
    std::tm tm{};
    tm.tm_year = t.year - 1900;
    tm.tm_mon = t.month - 1;
    tm.tm_mday = t.day;
    tm.tm_hour = t.hour;
    tm.tm_min = t.minute;
    tm.tm_sec = t.second;
    tm.tm_isdst = -1;
    return tm;
}

// The instant a UTC or offset time text names; none when it does not parse.
std::optional<std::time_t> parse_instant(std::string_view s)
{
    std::size_t pos = 0;
    Stamp t;
    if (!read_stamp(s, pos, t, true))
        return std::nullopt;
    long offset = 0;
    if (pos < s.size() && s[pos] == 'Z') {
        ++pos;
    } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
        int sign = s[pos] == '-' ? -1 : 1;
        ++pos;
        int hh = 0, mm = 0;
        if (!digits(s, pos, 2, hh) || !expect(s, pos, ':') || !digits(s, pos, 2, mm) || hh > 23 || mm > 59)
            return std::nullopt;
        // The offset says how far the text is ahead of UTC, so it is subtracted below: 12:00+02:00
        // has offset 7200 and names 10:00 UTC.
        offset = sign * (hh * 3600L + mm * 60L);
    } else {
        return std::nullopt;  // a text without a zone would be local time: the back end never sends one
    }
    if (pos != s.size())
        return std::nullopt;
    std::tm tm = to_tm(t);
    return timegm(&tm) - offset;
}

std::string two(int n)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d", n);
    return buf;
}

std::string four(int n)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d", n);
    return buf;
}

}  // namespace

// The result stops at the minute, cutting off seconds: 12:30:45 gives "12:30".
std::string utc_to_local_input(std::string_view utc)
{
    auto instant = parse_instant(utc);
    if (!instant)
        return {};
    std::tm local{};
    if (!localtime_r(&*instant, &local))
        return {};
    return four(local.tm_year + 1900) + "-" + two(local.tm_mon + 1) + "-" + two(local.tm_mday) + "T" +
           two(local.tm_hour) + ":" + two(local.tm_min);
}

std::optional<std::string> local_input_to_utc(std::string_view local)
{
    std::size_t pos = 0;
    Stamp t;
    if (!read_stamp(local, pos, t, true) || pos != local.size())
        return std::nullopt;
    std::tm tm = to_tm(t);
    // mktime reads the fields in the local zone. Two hours ahead of UTC, "2024-07-01T12:00" comes
    // out as "2024-07-01T10:00:00Z".
    std::time_t instant = std::mktime(&tm);
    if (instant == static_cast<std::time_t>(-1))
        return std::nullopt;
    std::tm utc{};
    if (!gmtime_r(&instant, &utc))
        return std::nullopt;
    return four(utc.tm_year + 1900) + "-" + two(utc.tm_mon + 1) + "-" + two(utc.tm_mday) + "T" + two(utc.tm_hour) +
           ":" + two(utc.tm_min) + ":" + two(utc.tm_sec) + "Z";
}

}  // namespace tarnwick::ui
