/*
 * Turns sync data into what the user reads: a verdict on a server address, the age of the last
 * sync and the indicator's label. A compact stamp goes through to_iso, which checks its shape,
 * then parse_iso, which checks its ranges and yields seconds; age_of passes the difference from
 * now to age_text. last_sync_age supplies the age that indicator_text takes. Nothing is stored
 * between calls, and an unreadable stamp travels up as an empty optional.
 */
#include "logic/sync_words.hpp"

#include <chrono>
#include <cmath>

#include "logic/format.hpp"

namespace tarnwick::ui {

namespace {

// Compares exact text, so an IPv6 host must come with its brackets, as check_url leaves them on.
bool is_loopback(std::string_view host)
{
    return host == "localhost" || host.ends_with(".localhost") || host == "127.0.0.1" || host == "[::1]";
}

bool all_digits(std::string_view s)
{
    // The loop below would accept an empty text, so it is refused here.
    if (s.empty())
        return false;
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

} // namespace

std::optional<std::string> check_url(std::string_view address)
{
    constexpr std::string_view need_https = "the address must start with https://";
    auto sep = address.find("://");
    if (sep == std::string_view::npos)
        return std::string(need_https);
    std::string_view scheme = address.substr(0, sep), rest = address.substr(sep + 3);
    std::string_view authority = rest.substr(0, rest.find('/'));
    if (authority.empty())
        return "the address has no server name";
    if (authority.find('@') != std::string_view::npos)
        return "put the user name and password in their own fields, not in the address";
    std::string_view host;
    // An IPv6 host has colons of its own, so it ends at its bracket: "[::1]:8080" gives "[::1]",
    // where a cut at the last colon would turn a plain "[::1]" into "[:".
    if (authority.front() == '[') {
        auto close = authority.find(']');
        host = close == std::string_view::npos ? authority : authority.substr(0, close + 1);
    } else {
        host = authority.substr(0, authority.rfind(':'));
    }
    if (scheme == "https")
        return std::nullopt;
    if (scheme == "http")
        return is_loopback(host) ? std::nullopt
                                 : std::optional<std::string>("the address must start with https://; http:// would send the password in the clear");
    return std::string(need_https);
}

std::string age_text(std::int64_t seconds)
{
    std::int64_t s = seconds < 0 ? 0 : seconds;
    if (s < 60)
        return "just now";
    // Division rounds down: 3599 s reads "59 min ago" and 7199 s reads "1 h ago".
    if (s < 3600)
        return fill("{} {} ago", {std::to_string(s / 60), "min"});
    if (s < 86400)
        return fill("{} {} ago", {std::to_string(s / 3600), "h"});
    std::int64_t d = s / 86400;
    return fill("{} day{} ago", {std::to_string(d), d == 1 ? "" : "s"});
}

std::optional<std::string> to_iso(std::string_view stamp)
{
    // 18 is the shortest form: eight digits, T, six digits, a dot, one digit and Z. The size is
    // tested first so that the indexing stays inside the text.
    if (stamp.size() < 18 || stamp[8] != 'T' || stamp[15] != '.' || stamp.back() != 'Z')
        return std::nullopt;
    // The fraction is what lies between the 16 leading characters and the Z: a stamp of 20
    // characters has 3 fraction digits. Ranges are not checked here, so month 13 passes and is
    // refused by parse_iso.
    std::string_view pieces[] = {stamp.substr(0, 4),  stamp.substr(4, 2),  stamp.substr(6, 2),
                                 stamp.substr(9, 2),  stamp.substr(11, 2), stamp.substr(13, 2),
                                 stamp.substr(16, stamp.size() - 17)};
    for (auto p : pieces)
        if (!all_digits(p))
            return std::nullopt;
    return fill("{}-{}-{}T{}:{}:{}.{}Z", {pieces[0], pieces[1], pieces[2], pieces[3], pieces[4], pieces[5], pieces[6]});
}

namespace {

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
std::int64_t days_from_civil(std::int64_t y, std::int64_t m, std::int64_t d)
{
    // The year is counted from March, which puts the leap day at its end; January and February
    // belong to the year before.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    // For 1970-01-01 the shifted year is 1969: era 4, yoe 369, doy 306, doe 135080. Then 4 *
    // 146097 + 135080 - 719468 = 0.
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

std::int64_t digits_value(std::string_view text)
{
    // The caller has already checked that the text is all digits, and passes at most four.
    std::int64_t v = 0;
    for (char c : text)
        v = v * 10 + (c - '0');
    return v;
}

} // namespace

std::optional<double> parse_iso(std::string_view iso)
{
    // "YYYY-MM-DDTHH:MM:SS.fZ" with at least one fraction digit.
    if (iso.size() < 22 || iso[4] != '-' || iso[7] != '-' || iso[10] != 'T' || iso[13] != ':' || iso[16] != ':' ||
        iso[19] != '.' || iso.back() != 'Z')
        return std::nullopt;
    std::string_view fraction = iso.substr(20, iso.size() - 21);
    for (auto p : {iso.substr(0, 4), iso.substr(5, 2), iso.substr(8, 2), iso.substr(11, 2), iso.substr(14, 2),
                   iso.substr(17, 2), fraction})
        if (p.empty() || !all_digits(p))
            return std::nullopt;
    const std::int64_t y = digits_value(iso.substr(0, 4)), mo = digits_value(iso.substr(5, 2)),
                       d = digits_value(iso.substr(8, 2)), h = digits_value(iso.substr(11, 2)),
                       mi = digits_value(iso.substr(14, 2)), s = digits_value(iso.substr(17, 2));
    // February has 29 here; the leap test below refuses the 29th in other years, such as 1900 but
    // not 2000.
    static constexpr int month_days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    // The month is tested before it indexes month_days, so this order must stay.
    if (mo < 1 || mo > 12 || d < 1 || d > month_days[mo - 1] || (mo == 2 && d == 29 && !leap) || h > 23 || mi > 59 ||
        s > 59)
        return std::nullopt;
    // Each digit weighs a tenth of the one before: "25" gives 2 * 0.1 + 5 * 0.01. Digits after the
    // ninth are ignored.
    double frac = 0, scale = 0.1;
    for (char c : fraction.substr(0, 9)) {
        frac += (c - '0') * scale;
        scale /= 10;
    }
    return static_cast<double>(days_from_civil(y, mo, d) * 86400 + h * 3600 + mi * 60 + s) + frac;
}

std::optional<std::string> age_of(std::string_view stamp, double now)
{
    auto iso = to_iso(stamp);
    if (!iso)
        return std::nullopt;
    auto at = parse_iso(*iso);
    if (!at)
        return std::nullopt;
    return age_text(static_cast<std::int64_t>(std::floor(now - *at)));
}

std::optional<std::string> age_of(std::string_view stamp)
{
    using namespace std::chrono;
    // system_clock counts from 1970 like parse_iso, so the two can be subtracted.
    const double now = duration<double>(system_clock::now().time_since_epoch()).count();
    return age_of(stamp, now);
}

std::string indicator_state(const std::optional<SyncStatus>& status)
{
    return status ? status->state : "off";
}

std::string indicator_text(const std::optional<SyncStatus>& status, const std::optional<std::string>& age)
{
    if (!status)
        return "Sync off";
    const std::string& s = status->state;
    // A stamp that is present but unreadable leaves no age, and the label falls back to "Synced
    // earlier".
    if (s == "idle")
        return status->synced_at ? fill("Synced {}", {age ? std::string_view(*age) : "earlier"}) : "Not synced yet";
    if (s == "syncing")
        return "Syncing…";
    if (s == "paused")
        return "Sync paused";
    if (s == "deferred")
        return "Unlock to merge";
    if (s == "error")
        return "Sync error";
    // Any state not named above ends here, "conflict" among them.
    return status->rekeyed ? "New password needed" : "Sync conflict";
}

std::optional<std::string> last_sync_age(const std::optional<SyncStatus>& status)
{
    if (!status || status->state != "idle" || !status->synced_at)
        return std::nullopt;
    return age_of(*status->synced_at);
}

bool needs_new_password(const std::optional<SyncStatus>& status)
{
    return status && status->state == "conflict" && status->rekeyed;
}

} // namespace tarnwick::ui
