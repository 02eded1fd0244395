/*
 * Carries out the program's end and bounds its length: a watch thread forces the exit unless the
 * bound is destroyed first, while the runtime is torn down on another thread and the main context
 * keeps iterating.
 */
#include "startup/program_end.hpp"

#include <glib.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

#include "screenlock/screenlock.hpp"

namespace tarnwick::app {

ShutdownBound::~ShutdownBound()
{
    {
        // Set under the mutex so that the watch cannot miss the change between its check and its
        // wait; the join below would then last until the forced exit.
        const std::lock_guard lock(mutex_);
        disarmed_ = true;
    }
    changed_.notify_all();
    if (watch_)
        watch_->join();
}

void ShutdownBound::arm(int exit_code)
{
    const std::lock_guard lock(mutex_);
    if (watch_ || disarmed_)
        return;
    watch_.emplace([this, exit_code] {
        std::unique_lock lock(mutex_);
        if (changed_.wait_for(lock, limit_, [this] { return disarmed_; }))
            return;
        std::fputs("the program did not end in time after the exit request; it ends now\n", stderr);
        std::fflush(stderr);
        ::_exit(exit_code);
    });
}

void end_background_work(AppHandle& app, std::optional<runtime::Runtime>& runtime)
{
    screenlock_stop(app);
    std::atomic<bool> ended{false};
    std::thread ender([&] {
        runtime.reset();
        ended.store(true);
        // The iteration below blocks until something happens, so the loop needs this wakeup, after
        // the store, to see the flag.
        g_main_context_wakeup(nullptr);
    });
    while (!ended.load())
        g_main_context_iteration(nullptr, TRUE);
    ender.join();
}

}  // namespace tarnwick::app
