#pragma once
// The clock seam: every behaviour of the program that depends on the time reads it through a
// Clock it was given, so tests can name the instants and move time on without sleeping.

#include <chrono>

#include "util/timestamp.hpp"

namespace tarnwick::system {

class Clock {
public:
    using Monotonic = std::chrono::steady_clock::time_point;

    virtual ~Clock() = default;
    // The wall clock in UTC, with its fraction of a second.
    virtual kdbxmill::Timestamp now() const = 0;
    // A clock that never goes back, for timeouts and intervals.
    virtual Monotonic monotonic() const = 0;
};

// The real clocks (CLOCK_REALTIME and CLOCK_MONOTONIC).
const Clock& system_clock();

}  // namespace tarnwick::system
