#pragma once
// The clock seam: every behaviour of the program that depends on the time reads it through a
// Clock it was given, so tests can name the instants and move time on without sleeping. It is the
// KDBX library's clock too, so a database handed one stamps its edits by the same time.

#include <chrono>

#include "db/types/clock.hpp"
#include "util/timestamp.hpp"

namespace tarnwick::system {

class Clock : public kdbxmill::Clock {
public:
    using Monotonic = std::chrono::steady_clock::time_point;

    // The wall clock in UTC, with its fraction of a second.
    kdbxmill::Timestamp now() const override = 0;
    // A clock that never goes back, for timeouts and intervals.
    virtual Monotonic monotonic() const = 0;
};

// The real clocks (CLOCK_REALTIME and CLOCK_MONOTONIC).
const Clock& system_clock();

}  // namespace tarnwick::system
