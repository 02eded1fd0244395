#include "support/fake_clock.hpp"


#include "util/panic.hpp"

namespace kdbxmill {

namespace {
FakeClock* active = nullptr;
}  // namespace

FakeClock::FakeClock(std::int64_t unix_seconds, std::int64_t step_per_reading)
    : seconds_(unix_seconds), step_(step_per_reading)
{
    if (active != nullptr)
        panic("only one FakeClock at a time");
    active = this;
    times_testing::set_clock(&FakeClock::read);
}

FakeClock::~FakeClock()
{
    times_testing::set_clock(nullptr);
    active = nullptr;
}

Timestamp FakeClock::at(std::int64_t unix_seconds)
{
    return *Timestamp::from_unix(unix_seconds);
}

Timestamp FakeClock::peek() const
{
    return at(seconds_);
}

Timestamp FakeClock::read()
{
    const Timestamp now = active->peek();
    active->seconds_ += active->step_;
    return now;
}

}  // namespace kdbxmill
