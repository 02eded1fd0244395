#pragma once
// Monotonic timers behind a seam: tasks sleep and tick on a TimerSource they were given, the
// runtime's real one or a test's manual one, so timings are tested without waiting for them.

#include <chrono>

#include "runtime/event.hpp"
#include "system/clock.hpp"

namespace tarnwick::runtime {

using Instant = system::Clock::Monotonic;

class TimerSource {
public:
    virtual ~TimerSource() = default;
    virtual Instant now() const = 0;
    // Wakes the entry once the time has reached the deadline; answers false, registering nothing,
    // when it already has.
    virtual bool enlist(Instant deadline, detail::WaitEntry& entry) = 0;
    virtual void delist(detail::WaitEntry& entry) = 0;
};

// Ready once the timer source's time reaches the deadline; gives the deadline.
class SleepEvent : public Awaitable<SleepEvent> {
public:
    SleepEvent(TimerSource& timers, Instant deadline) : timers_(&timers), deadline_(deadline) {}

    bool poll() { return timers_->now() >= deadline_; }
    bool enlist(detail::WaitEntry& entry) { return timers_->enlist(deadline_, entry); }
    void delist(detail::WaitEntry& entry) { timers_->delist(entry); }
    Instant take() const { return deadline_; }

private:
    TimerSource* timers_;
    Instant deadline_;
};

inline SleepEvent sleep_until(TimerSource& timers, Instant deadline) { return SleepEvent(timers, deadline); }
inline SleepEvent sleep_for(TimerSource& timers, std::chrono::nanoseconds duration)
{
    return SleepEvent(timers, timers.now() + duration);
}

class TickEvent;

// A periodic timer. Its first tick is due when it is made; after each tick the next is due one
// full period after the moment the tick was taken, so a late tick is never made up by a burst.
class Interval {
public:
    Interval(TimerSource& timers, std::chrono::nanoseconds period);
    Interval(const Interval&) = delete;
    Interval& operator=(const Interval&) = delete;

    // The next tick as an event; it gives the time at which the tick was taken.
    TickEvent tick();
    Instant next_tick() const { return next_; }

private:
    friend class TickEvent;
    TimerSource& timers_;
    std::chrono::nanoseconds period_;
    Instant next_;
};

class TickEvent : public Awaitable<TickEvent> {
public:
    explicit TickEvent(Interval& interval) : interval_(&interval) {}

    bool poll();
    bool enlist(detail::WaitEntry& entry) { return interval_->timers_.enlist(interval_->next_, entry); }
    void delist(detail::WaitEntry& entry) { interval_->timers_.delist(entry); }
    Instant take() const { return taken_at_; }

private:
    Interval* interval_;
    Instant taken_at_{};
};

inline TickEvent Interval::tick() { return TickEvent(*this); }

}  // namespace tarnwick::runtime
