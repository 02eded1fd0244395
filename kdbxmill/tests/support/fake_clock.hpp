#pragma once
// A settable clock for the databases of a test, so it can name the exact instants the model
// stamps.

#include <cstdint>

#include "db/types/clock.hpp"

namespace kdbxmill {

class FakeClock final : public Clock {
public:
    // Starts at `unix_seconds`; every reading then moves the clock on by `step_per_reading`
    // seconds (0 keeps it still), so separate readings can be told apart.
    explicit FakeClock(std::int64_t unix_seconds, std::int64_t step_per_reading = 0);

    Timestamp now() const override;
    void set(std::int64_t unix_seconds) { seconds_ = unix_seconds; }
    // The instant the next reading will give.
    Timestamp peek() const;
    static Timestamp at(std::int64_t unix_seconds);

private:
    mutable std::int64_t seconds_;
    std::int64_t step_;
};

}  // namespace kdbxmill
