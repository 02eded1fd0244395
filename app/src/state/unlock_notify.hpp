#pragma once
// Wakes everyone who waits for the next unlock (SSH clients that found the vault locked).

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace tarnwick::app {

class UnlockNotify {
public:
    void notify_waiters()
    {
        {
            const std::lock_guard lock(mutex_);
            ++unlocks_;
        }
        woken_.notify_all();
    }

    // Waits until the next notify_waiters or the timeout; true when woken by an unlock.
    bool wait_for(std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(mutex_);
        const std::uint64_t seen = unlocks_;
        return woken_.wait_for(lock, timeout, [&] { return unlocks_ != seen; });
    }

private:
    std::mutex mutex_;
    std::condition_variable woken_;
    std::uint64_t unlocks_ = 0;
};

}  // namespace tarnwick::app
