/*
 * Tasks arm and disarm wait entries here while the test drives the time through advance, which
 * alternates between waking what is due, waiting for the runtime to go idle and stepping the clock
 * to the next deadline. The mutex guards the list of armed entries. It is free again before each
 * wait for the runtime, because a woken task may enlist or delist.
 */
#include "support/manual_timers.hpp"

#include <algorithm>
#include <optional>

namespace tarnwick::testing {

bool ManualTimers::enlist(runtime::Instant deadline, runtime::detail::WaitEntry& entry)
{
    const std::lock_guard lock(mutex_);
    // A deadline already reached is refused and not stored, so no wake follows for it.
    if (clock_.monotonic() >= deadline)
        return false;
    armed_.push_back(Armed{deadline, &entry});
    return true;
}

void ManualTimers::delist(runtime::detail::WaitEntry& entry)
{
    const std::lock_guard lock(mutex_);
    std::erase_if(armed_, [&](const Armed& armed) { return armed.entry == &entry; });
}

std::size_t ManualTimers::armed() const
{
    const std::lock_guard lock(mutex_);
    return armed_.size();
}

bool ManualTimers::fire_due()
{
    const std::lock_guard lock(mutex_);
    const auto now = clock_.monotonic();
    bool fired = false;
    for (auto it = armed_.begin(); it != armed_.end();) {
        if (it->deadline <= now) {
            it->entry->waker.wake();
            it = armed_.erase(it);
            fired = true;
        } else {
            ++it;
        }
    }
    return fired;
}

void ManualTimers::advance(std::chrono::nanoseconds step)
{
    runtime_.wait_idle();
    const runtime::Instant target = clock_.monotonic() + step;
    // Each round looks for the next deadline afresh: with timers at 2 s and 5 s and a step of 10 s
    // the clock stops at 2, 5 and 10, and also at 3 if the task woken at 2 arms a timer for then.
    for (;;) {
        if (fire_due()) {
            runtime_.wait_idle();
            continue;
        }
        std::optional<runtime::Instant> next;
        {
            const std::lock_guard lock(mutex_);
            for (const Armed& armed : armed_)
                if (armed.deadline <= target && (!next || armed.deadline < *next))
                    next = armed.deadline;
        }
        if (!next)
            break;
        clock_.advance(*next - clock_.monotonic());
    }
    if (target > clock_.monotonic())
        clock_.advance(target - clock_.monotonic());
    fire_due();
    runtime_.wait_idle();
}

}  // namespace tarnwick::testing
