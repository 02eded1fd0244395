/*
 * Wakes waiters when the steady clock reaches their deadline: enlist arms one asio timer per
 * entry, and fire or delist removes it, whichever takes the mutex first.
 */
#include "runtime/runtime_impl.hpp"

namespace tarnwick::runtime::detail {

Instant SteadyTimers::now() const { return std::chrono::steady_clock::now(); }

bool SteadyTimers::enlist(Instant deadline, WaitEntry& entry)
{
    if (now() >= deadline)
        return false;
    const std::lock_guard lock(mutex_);
    // An expiry may already be queued when its timer is cancelled; the fresh id lets fire ignore
    // it even if a new entry now sits at the same address.
    const std::uint64_t id = ++next_id_;
    auto timer = std::make_unique<asio::steady_timer>(io_, deadline);
    timer->async_wait([this, entry = &entry, id](const asio::error_code& error) {
        if (!error)
            fire(entry, id);
    });
    armed_.insert_or_assign(&entry, Armed{id, std::move(timer)});
    return true;
}

void SteadyTimers::delist(WaitEntry& entry)
{
    const std::lock_guard lock(mutex_);
    const auto found = armed_.find(&entry);
    if (found == armed_.end())
        return;
    found->second.timer->cancel();
    armed_.erase(found);
}

void SteadyTimers::fire(WaitEntry* entry, std::uint64_t id)
{
    const std::lock_guard lock(mutex_);
    const auto found = armed_.find(entry);
    if (found == armed_.end() || found->second.id != id)
        return;
    const Waker waker = entry->waker;
    armed_.erase(found);
    waker.wake();
}

}  // namespace tarnwick::runtime::detail
