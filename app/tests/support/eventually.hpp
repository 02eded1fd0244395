#pragma once
// Polls a condition until it holds, for what another thread does in its own time; false when it
// still does not after ten seconds.

#include <chrono>
#include <functional>
#include <thread>

namespace tarnwick::app::testing {

inline bool eventually(const std::function<bool()>& done)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace tarnwick::app::testing
