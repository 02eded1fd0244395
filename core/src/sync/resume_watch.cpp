/*
 * Detects a sleep of the computer by comparing how far the wall clock and the monotonic clock
 * moved across one timer wait, and broadcasts a wake shortly after.
 */
#include "sync/resume_watch.hpp"

#include <algorithm>

namespace tarnwick::sync {

namespace {

std::chrono::nanoseconds wall_between(const kdbxmill::Timestamp& start, const kdbxmill::Timestamp& end)
{
    // The nanosecond part may be negative, hence the signed casts: from 10.9 s to 12.1 s is 2 s
    // minus 0.8 s.
    return std::chrono::seconds(end.unix_seconds() - start.unix_seconds()) +
           std::chrono::nanoseconds(static_cast<std::int64_t>(end.nanos()) - static_cast<std::int64_t>(start.nanos()));
}

}  // namespace

bool is_resume(const kdbxmill::Timestamp& wall_start, const kdbxmill::Timestamp& wall_end,
               system::Clock::Monotonic monotonic_start, system::Clock::Monotonic monotonic_end,
               std::chrono::nanoseconds slack)
{
    if (wall_end < wall_start)
        return false;
    const auto monotonic = std::max<std::chrono::nanoseconds>(monotonic_end - monotonic_start, std::chrono::nanoseconds::zero());
    // With 30 s of monotonic time and 60 s of slack, 90 s on the wall clock is no resume and 91 s
    // is.
    return wall_between(wall_start, wall_end) > monotonic + slack;
}

runtime::Task<void> watch_resume(const system::Clock& clock, runtime::TimerSource& timers, ResumeSettings settings,
                                 runtime::BroadcastSender<runtime::Signal> wake)
{
    for (;;) {
        // Both clocks are read afresh each round, so a jump already reported and the delay after
        // it do not count again.
        const auto wall_start = clock.now();
        const auto monotonic_start = clock.monotonic();
        co_await runtime::sleep_for(timers, settings.tick);
        if (is_resume(wall_start, clock.now(), monotonic_start, clock.monotonic(), settings.slack)) {
            co_await runtime::sleep_for(timers, settings.delay);
            wake.send(runtime::Signal{});
        }
    }
}

}  // namespace tarnwick::sync
