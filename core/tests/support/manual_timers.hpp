#pragma once
// A timer source for tests: its time is a ManualClock's monotonic time, and timers fire only when
// the test moves the time on. Moving on fires every timer due on the way, in deadline order, and
// lets the runtime's tasks react to each before the time moves further.

#include <chrono>
#include <cstddef>
#include <mutex>
#include <vector>

#include "runtime/runtime.hpp"
#include "runtime/timer.hpp"
#include "support/manual_clock.hpp"

namespace tarnwick::testing {

class ManualTimers final : public runtime::TimerSource {
public:
    ManualTimers(ManualClock& clock, runtime::Runtime& runtime) : clock_(clock), runtime_(runtime) {}

    runtime::Instant now() const override { return clock_.monotonic(); }
    bool enlist(runtime::Instant deadline, runtime::detail::WaitEntry& entry) override;
    void delist(runtime::detail::WaitEntry& entry) override;

    // Lets the tasks settle, then moves the clock on by `step` (zero fires what is due now).
    void advance(std::chrono::nanoseconds step);
    // How many timers wait to fire.
    std::size_t armed() const;

private:
    struct Armed {
        runtime::Instant deadline;
        runtime::detail::WaitEntry* entry;
    };
    // Wakes the entries due at the clock's time; false when none was.
    bool fire_due();

    ManualClock& clock_;
    runtime::Runtime& runtime_;
    mutable std::mutex mutex_;
    std::vector<Armed> armed_;
};

}  // namespace tarnwick::testing
