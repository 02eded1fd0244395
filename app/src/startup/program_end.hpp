#pragma once
// The program's end once its event loop has returned. Blocking jobs may still wait for the main
// thread (a query of a window, a dialog's answer) and GLib runs nothing queued there after the
// loop quit, so the main context goes on iterating while the runtime shuts down; and the whole
// end, from the exit request on, is bounded, so that a job that never ends cannot keep the
// process alive.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "runtime/runtime.hpp"

namespace tarnwick::app {

class AppHandle;

// The workers are given 10 seconds to end at exit; the rest of the end has a little more.
inline constexpr std::chrono::seconds shutdown_limit{12};

// Ends the process with the exit code once the limit has passed since it was armed, unless it
// was disarmed (by going) before.
class ShutdownBound {
public:
    explicit ShutdownBound(std::chrono::milliseconds limit = shutdown_limit) : limit_(limit) {}
    ~ShutdownBound();
    ShutdownBound(const ShutdownBound&) = delete;
    ShutdownBound& operator=(const ShutdownBound&) = delete;

    // Starts the count from any thread; later calls change nothing.
    void arm(int exit_code);

private:
    std::chrono::milliseconds limit_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool disarmed_ = false;
    std::optional<std::thread> watch_;
};

// Stops what reaches the runtime from outside it (the screen-lock watcher), then destroys the
// runtime on a thread of its own while this, the main thread, keeps the default main context
// iterating, until the runtime is gone.
void end_background_work(AppHandle& app, std::optional<runtime::Runtime>& runtime);

}  // namespace tarnwick::app
