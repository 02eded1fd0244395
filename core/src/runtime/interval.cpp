/*
 * Produces periodic ticks, the first of them due at once.
 */
#include "runtime/timer.hpp"
#include "util/panic.hpp"

namespace tarnwick::runtime {

Interval::Interval(TimerSource& timers, std::chrono::nanoseconds period)
    : timers_(timers), period_(period), next_(timers.now())
{
    if (period <= std::chrono::nanoseconds::zero())
        kdbxmill::panic("an interval needs a period above zero");
}

bool TickEvent::poll()
{
    const Instant now = interval_->timers_.now();
    if (now < interval_->next_)
        return false;
    taken_at_ = now;
    // Counted from now, so missed ticks are skipped: with period 10, due at 20 and polled at 37,
    // the next is 47.
    interval_->next_ = now + interval_->period_;
    return true;
}

}  // namespace tarnwick::runtime
