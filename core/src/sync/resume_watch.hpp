#pragma once
// Resume detection: one task for all sync workers notices that the computer slept (or that the
// wall clock jumped forward) and broadcasts a wake. While a computer sleeps its monotonic clock
// stands still and its wall clock does not, so the wall clock runs ahead across one cycle.

#include <chrono>

#include "runtime/broadcast.hpp"
#include "runtime/signal.hpp"
#include "runtime/task.hpp"
#include "runtime/timer.hpp"
#include "system/clock.hpp"

namespace tarnwick::sync {

struct ResumeSettings {
    std::chrono::nanoseconds tick = std::chrono::seconds(30);   // one measuring cycle
    std::chrono::nanoseconds slack = std::chrono::seconds(60);  // how far the wall clock may run ahead
    std::chrono::nanoseconds delay = std::chrono::seconds(5);   // from noticing to broadcasting
};

// Whether a cycle that read (wall_start, monotonic_start) and then (wall_end, monotonic_end)
// spanned a resume: the wall clock moved on by more than the monotonic clock plus the slack. A
// wall clock set back counts as none.
bool is_resume(const kdbxmill::Timestamp& wall_start, const kdbxmill::Timestamp& wall_end,
               system::Clock::Monotonic monotonic_start, system::Clock::Monotonic monotonic_end,
               std::chrono::nanoseconds slack);

// Forever: reads both clocks, sleeps `tick` on the timers, and after a resume sleeps `delay` and
// broadcasts one wake (dropped when nobody listens). Ends only when its task is dropped.
runtime::Task<void> watch_resume(const system::Clock& clock, runtime::TimerSource& timers, ResumeSettings settings,
                                 runtime::BroadcastSender<runtime::Signal> wake);

}  // namespace tarnwick::sync
