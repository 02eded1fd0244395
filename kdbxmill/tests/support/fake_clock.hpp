#pragma once
// A settable clock behind Times::now for the lifetime of the object, so tests can name the exact
// instants the model stamps. One at a time.

#include <cstdint>

#include "db/types/times.hpp"

namespace kdbxmill {

class FakeClock {
public:
    // Starts at `unix_seconds`; every reading then moves the clock on by `step_per_reading`
    // seconds (0 keeps it still), so separate readings can be told apart.
    explicit FakeClock(std::int64_t unix_seconds, std::int64_t step_per_reading = 0);
    ~FakeClock();
    FakeClock(const FakeClock&) = delete;
    FakeClock& operator=(const FakeClock&) = delete;

    void set(std::int64_t unix_seconds) { seconds_ = unix_seconds; }
    // The instant the next reading will give.
    Timestamp peek() const;
    static Timestamp at(std::int64_t unix_seconds);

private:
    static Timestamp read();

    std::int64_t seconds_;
    std::int64_t step_;
};

}  // namespace kdbxmill
