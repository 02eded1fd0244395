/*
 * Keeps a count of seconds that each reading turns into a Timestamp and then moves on by a fixed
 * step.
 */
#include "support/fake_clock.hpp"

namespace kdbxmill {

FakeClock::FakeClock(std::int64_t unix_seconds, std::int64_t step_per_reading)
    : seconds_(unix_seconds), step_(step_per_reading)
{
}

Timestamp FakeClock::at(std::int64_t unix_seconds)
{
    // The seconds must be a time that from_unix accepts.
    return *Timestamp::from_unix(unix_seconds);
}

Timestamp FakeClock::peek() const
{
    return at(seconds_);
}

Timestamp FakeClock::now() const
{
    const Timestamp reading = peek();
    seconds_ += step_;
    return reading;
}

}  // namespace kdbxmill
