#pragma once
// Clear timers a test fires by hand: each started timer waits until the test runs it.

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "clipboard/clipboard_services.hpp"

namespace tarnwick::app::testing {

class ManualClearTimers final : public ClearTimers {
public:
    void start(std::chrono::seconds delay, std::function<void()> step) override
    {
        const std::lock_guard lock(mutex_);
        delays_.push_back(delay);
        steps_.push_back(std::move(step));
    }

    // The delays of every timer started, in order.
    std::vector<std::chrono::seconds> delays() const
    {
        const std::lock_guard lock(mutex_);
        return delays_;
    }
    std::size_t waiting() const
    {
        const std::lock_guard lock(mutex_);
        return steps_.size();
    }
    // Ends the oldest waiting timer: its step runs, then it is gone with what it held.
    void fire_next()
    {
        std::function<void()> step;
        {
            const std::lock_guard lock(mutex_);
            step = std::move(steps_.front());
            steps_.pop_front();
        }
        step();
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::chrono::seconds> delays_;
    std::deque<std::function<void()>> steps_;
};

}  // namespace tarnwick::app::testing
