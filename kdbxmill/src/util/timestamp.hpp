#pragma once
// UTC instants on the proleptic Gregorian calendar, years -262143 to 262142, to the nanosecond.
// std::chrono's civil calendar stops at year 32767, so the conversion is our own
// (days-from-civil on 64-bit integers).

#include <compare>
#include <cstdint>
#include <optional>
#include <string>

#include <fmt/format.h>

namespace kdbxmill {

struct CivilTime {
    std::int64_t year = 1970;
    int month = 1;   // 1..12
    int day = 1;     // 1..31
    int hour = 0;    // 0..23
    int minute = 0;  // 0..59
    int second = 0;  // 0..59
    std::uint32_t nanos = 0;

    friend bool operator==(const CivilTime&, const CivilTime&) = default;
};

class Timestamp {
public:
    static constexpr std::int64_t min_year = -262143;
    static constexpr std::int64_t max_year = 262142;
    // Seconds from 0001-01-01T00:00:00 to 1970-01-01T00:00:00.
    static constexpr std::int64_t kdbx_epoch_offset = 62135596800;

    // Range-checked constructors; none when the instant lies outside the years above or a field is
    // out of range.
    static std::optional<Timestamp> from_unix(std::int64_t seconds, std::uint32_t nanos = 0);
    static std::optional<Timestamp> from_civil(const CivilTime& civil);
    // Seconds since 0001-01-01T00:00:00, as KDBX 4 stores times.
    static std::optional<Timestamp> from_kdbx_seconds(std::int64_t seconds);

    static Timestamp now();
    static Timestamp now_whole_seconds();
    static Timestamp unix_epoch() { return Timestamp(0, 0); }
    static Timestamp min();
    static Timestamp max();

    std::int64_t unix_seconds() const { return seconds_; }
    std::uint32_t nanos() const { return nanos_; }
    // Whole seconds since 0001-01-01T00:00:00; a fraction of a second is dropped.
    std::int64_t kdbx_seconds() const { return seconds_ + kdbx_epoch_offset; }
    CivilTime civil() const;
    Timestamp whole_seconds() const { return Timestamp(seconds_, 0); }

    // "2024-01-02 03:04:05", with ".123" (or 6 or 9 digits) when there is a fraction; years
    // outside 0..9999 carry their sign ("+10000-01-01 …").
    std::string to_display() const;
    // "2024-01-02T03:04:05Z" (fraction dropped).
    std::string to_iso8601() const;

    friend auto operator<=>(const Timestamp&, const Timestamp&) = default;

private:
    Timestamp(std::int64_t seconds, std::uint32_t nanos) : seconds_(seconds), nanos_(nanos) {}

    std::int64_t seconds_;   // since 1970-01-01T00:00:00 UTC, floor
    std::uint32_t nanos_;    // 0..999999999
};

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
std::int64_t days_from_civil(std::int64_t year, int month, int day);
void civil_from_days(std::int64_t days, std::int64_t& year, int& month, int& day);

}  // namespace kdbxmill

template <>
struct fmt::formatter<kdbxmill::Timestamp> : fmt::formatter<std::string_view> {
    auto format(const kdbxmill::Timestamp& t, fmt::format_context& ctx) const
    {
        return fmt::formatter<std::string_view>::format(t.to_display(), ctx);
    }
};
