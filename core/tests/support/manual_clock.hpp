#pragma once
// A clock for tests: it stands still until the test moves it, wall and monotonic time together.

#include <atomic>
#include <chrono>
#include <cstdint>

#include "system/clock.hpp"

namespace tarnwick::testing {

class ManualClock final : public system::Clock {
public:
    explicit ManualClock(std::int64_t unix_seconds = 1'700'000'000);

    kdbxmill::Timestamp now() const override;
    Monotonic monotonic() const override;

    // Moves both clocks on by `step`.
    void advance(std::chrono::nanoseconds step);
    // Sets the wall clock alone (a clock change or a jump after sleep); the monotonic one stays.
    void set_wall(std::int64_t unix_seconds, std::uint32_t nanos = 0);

private:
    std::atomic<std::int64_t> wall_nanos_;
    std::atomic<std::int64_t> mono_nanos_{0};
};

}  // namespace tarnwick::testing
