#pragma once
// Clocks for tests. A manual clock stands still until the test moves it, wall and monotonic time
// together; a ticking clock moves on by itself, one second a reading.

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

// Every reading of the wall clock one second after the one before, from any thread: shared by two
// vaults, no two edits carry the same time, so a merge always knows which came later.
class TickingClock final : public system::Clock {
public:
    explicit TickingClock(std::int64_t unix_seconds) : seconds_(unix_seconds) {}
    kdbxmill::Timestamp now() const override { return *kdbxmill::Timestamp::from_unix(seconds_.fetch_add(1)); }
    Monotonic monotonic() const override { return std::chrono::steady_clock::now(); }

private:
    mutable std::atomic<std::int64_t> seconds_;
};

}  // namespace tarnwick::testing
