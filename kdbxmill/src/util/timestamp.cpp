/*
 * Converts instants between second counts, calendar fields and text. An instant is a floored count
 * of seconds since 1970 plus nanoseconds that always run forward, so half a second before the
 * epoch is -1 s and 500,000,000 ns. The from_ functions check their input and return none outside
 * the range. Calendar work rests on days_from_civil and its inverse civil_from_days, which count
 * years from March so that a leap day comes last in its year.
 */
#include "util/timestamp.hpp"

#include <ctime>

namespace kdbxmill {

namespace {

constexpr std::int64_t seconds_per_day = 86400;

bool is_leap(std::int64_t year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The month must be 1 to 12, as it indexes the table.
int days_in_month(std::int64_t year, int month)
{
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap(year) ? 29 : days[month - 1];
}

// Plain division rounds toward zero, which would put second -1 on day 0; here it falls on day -1,
// at 23:59:59.
std::int64_t floor_div(std::int64_t a, std::int64_t b)
{
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

std::string year_text(std::int64_t year)
{
    if (year >= 0 && year <= 9999)
        return fmt::format("{:04}", year);
    // The sign counts toward the width of 5: -5 gives "-0005", 10000 gives "+10000".
    return fmt::format("{:+05}", year);
}

}  // namespace

std::int64_t days_from_civil(std::int64_t year, int month, int day)
{
    // January and February belong to the year that began the March before.
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = floor_div(year, 400);
    const std::int64_t yoe = year - era * 400;
    // March is 0, February 11.
    const std::int64_t mp = (month + 9) % 12;
    // The fraction yields the days before each month counted from March: 31 for April, 61 for May.
    const std::int64_t doy = (153 * mp + 2) / 5 + day - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 400 years have 146097 days, and 719468 lie between 0000-03-01 and 1970-01-01. For
    // 1970-01-01, era 4 gives 584388 and doe is 135080, so the result is 0.
    return era * 146097 + doe - 719468;
}

void civil_from_days(std::int64_t days, std::int64_t& year, int& month, int& day)
{
    days += 719468;
    const std::int64_t era = floor_div(days, 146097);
    const std::int64_t doe = days - era * 146097;
    // Takes out the leap days before dividing by 365. The last term matters on an era's final day:
    // 146096 becomes 145999 and yields year 399, where 146000 would yield 400.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = yoe + era * 400 + (month <= 2 ? 1 : 0);
}

Timestamp Timestamp::min()
{
    return Timestamp(days_from_civil(min_year, 1, 1) * seconds_per_day, 0);
}

Timestamp Timestamp::max()
{
    // The last second of the last day, with the largest fraction.
    return Timestamp(days_from_civil(max_year, 12, 31) * seconds_per_day + seconds_per_day - 1,
                     999'999'999);
}

std::optional<Timestamp> Timestamp::from_unix(std::int64_t seconds, std::uint32_t nanos)
{
    if (nanos > 999'999'999)
        return std::nullopt;
    // Comparing seconds is enough, since the limits carry the smallest and largest nanoseconds.
    if (seconds < min().seconds_ || seconds > max().seconds_)
        return std::nullopt;
    return Timestamp(seconds, nanos);
}

std::optional<Timestamp> Timestamp::from_civil(const CivilTime& c)
{
    // The month is tested before days_in_month uses it as an index. A leap second written as 60 is
    // refused.
    if (c.year < min_year || c.year > max_year || c.month < 1 || c.month > 12 || c.day < 1 ||
        c.day > days_in_month(c.year, c.month) || c.hour < 0 || c.hour > 23 || c.minute < 0 ||
        c.minute > 59 || c.second < 0 || c.second > 59 || c.nanos > 999'999'999)
        return std::nullopt;
    const std::int64_t days = days_from_civil(c.year, c.month, c.day);
    return Timestamp(days * seconds_per_day + c.hour * 3600 + c.minute * 60 + c.second, c.nanos);
}

std::optional<Timestamp> Timestamp::from_kdbx_seconds(std::int64_t seconds)
{
    // Checked before the shift so that counts near the integer limits cannot overflow.
    if (seconds < min().kdbx_seconds() || seconds > max().kdbx_seconds())
        return std::nullopt;
    return Timestamp(seconds - kdbx_epoch_offset, 0);
}

Timestamp Timestamp::now()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return Timestamp(ts.tv_sec, static_cast<std::uint32_t>(ts.tv_nsec));
}

Timestamp Timestamp::now_whole_seconds()
{
    return now().whole_seconds();
}

CivilTime Timestamp::civil() const
{
    CivilTime c;
    const std::int64_t days = floor_div(seconds_, seconds_per_day);
    // Within 0 to 86399 even before 1970, thanks to the floored day.
    const std::int64_t rest = seconds_ - days * seconds_per_day;
    civil_from_days(days, c.year, c.month, c.day);
    c.hour = static_cast<int>(rest / 3600);
    c.minute = static_cast<int>(rest / 60 % 60);
    c.second = static_cast<int>(rest % 60);
    c.nanos = nanos_;
    return c;
}

std::string Timestamp::to_display() const
{
    const CivilTime c = civil();
    std::string text = fmt::format("{}-{:02}-{:02} {:02}:{:02}:{:02}", year_text(c.year), c.month,
                                   c.day, c.hour, c.minute, c.second);
    if (c.nanos == 0)
        return text;
    // The shortest exact form of 3, 6 or 9 digits: 500,000,000 ns gives ".500", 1,500,000 gives
    // ".001500".
    if (c.nanos % 1'000'000 == 0)
        return text + fmt::format(".{:03}", c.nanos / 1'000'000);
    if (c.nanos % 1'000 == 0)
        return text + fmt::format(".{:06}", c.nanos / 1'000);
    return text + fmt::format(".{:09}", c.nanos);
}

std::string Timestamp::to_iso8601() const
{
    const CivilTime c = civil();
    // Such years do not fit the four places of the fixed template below.
    if (c.year < 0 || c.year > 9999)
        return fmt::format("{}-{:02}-{:02}T{:02}:{:02}:{:02}Z", year_text(c.year), c.month, c.day,
                           c.hour, c.minute, c.second);
    // Lists of views format two of these per row: the digits are written in place, without fmt.
    std::string text = "0000-00-00T00:00:00Z";
    // Writes from the last digit back, so 7 in width 2 becomes "07". The value must not be
    // negative, and digits beyond the width would be lost.
    const auto put = [&](std::size_t at, int width, std::int64_t value) {
        for (int i = width - 1; i >= 0; --i, value /= 10)
            text[at + static_cast<std::size_t>(i)] = static_cast<char>('0' + value % 10);
    };
    put(0, 4, c.year);
    put(5, 2, c.month);
    put(8, 2, c.day);
    put(11, 2, c.hour);
    put(14, 2, c.minute);
    put(17, 2, c.second);
    return text;
}

}  // namespace kdbxmill
