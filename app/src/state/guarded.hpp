#pragma once
// A value behind its own mutex: the shape of every changing part of the shared state.

#include <mutex>

namespace tarnwick::app {

template <class T>
struct Guarded {
    std::mutex mutex;
    T value{};

    // Runs `work` on the value with the mutex held, and answers what it answers.
    template <class F>
    auto with(F work)
    {
        const std::lock_guard lock(mutex);
        return work(value);
    }
};

}  // namespace tarnwick::app
