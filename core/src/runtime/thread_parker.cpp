/*
 * Lets a plain thread sleep until it is woken, and marks runtime threads so that blocking on one
 * panics. A wait calls prepare first, gives its wakers the returned generation, then calls block.
 */
#include "runtime/event.hpp"
#include "util/panic.hpp"

namespace tarnwick::runtime::detail {

namespace {
thread_local bool is_runtime_thread = false;
}

void set_runtime_thread(bool on) { is_runtime_thread = on; }

bool on_runtime_thread() { return is_runtime_thread; }

void forbid_blocking_on_runtime_thread()
{
    if (is_runtime_thread)
        kdbxmill::panic("a runtime thread blocked on a channel or a task");
}

std::uint64_t ThreadParker::prepare()
{
    const std::lock_guard lock(mutex_);
    is_woken_ = false;
    return ++generation_;
}

void ThreadParker::wake(std::uint64_t generation)
{
    const std::lock_guard lock(mutex_);
    if (generation != generation_)
        return;
    is_woken_ = true;
    woken_.notify_one();
}

bool ThreadParker::block(std::optional<std::chrono::steady_clock::time_point> deadline)
{
    std::unique_lock lock(mutex_);
    if (!deadline) {
        // The flag keeps a wake that came between prepare and block, so the wait then returns at
        // once.
        woken_.wait(lock, [&] { return is_woken_; });
        return true;
    }
    return woken_.wait_until(lock, *deadline, [&] { return is_woken_; });
}

}  // namespace tarnwick::runtime::detail
