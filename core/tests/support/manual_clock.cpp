/*
 * Wall and monotonic time are two separate atomic nanosecond counts, turned into the clock types
 * only when read.
 */
#include "support/manual_clock.hpp"

namespace tarnwick::testing {

namespace {
constexpr std::int64_t nanos_per_second = 1'000'000'000;
}

ManualClock::ManualClock(std::int64_t unix_seconds) : wall_nanos_(unix_seconds * nanos_per_second) {}

kdbxmill::Timestamp ManualClock::now() const
{
    const std::int64_t nanos = wall_nanos_.load();
    std::int64_t seconds = nanos / nanos_per_second;
    std::int64_t rest = nanos % nanos_per_second;
    // Division rounds toward zero, so times before 1970 borrow a second: -1 ns gives second 0 and
    // rest -1, which become second -1 and 999,999,999 ns.
    if (rest < 0) {
        rest += nanos_per_second;
        --seconds;
    }
    return *kdbxmill::Timestamp::from_unix(seconds, static_cast<std::uint32_t>(rest));
}

system::Clock::Monotonic ManualClock::monotonic() const
{
    return Monotonic(std::chrono::nanoseconds(mono_nanos_.load()));
}

void ManualClock::advance(std::chrono::nanoseconds step)
{
    wall_nanos_ += step.count();
    mono_nanos_ += step.count();
}

void ManualClock::set_wall(std::int64_t unix_seconds, std::uint32_t nanos)
{
    wall_nanos_ = unix_seconds * nanos_per_second + nanos;
}

}  // namespace tarnwick::testing
