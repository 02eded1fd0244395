#include "util/kept_threads.hpp"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>

namespace kdbxmill {

namespace {

// The cores this process may run on (a process pinned to a few cores gets no more threads than
// it can use), else those the system has.
std::size_t usable_cores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return static_cast<std::size_t>(CPU_COUNT(&set));
    return std::thread::hardware_concurrency();
}

}  // namespace

KeptThreads* KeptThreads::shared()
{
    // The caller's own thread works too, so one core is left to it. Never destroyed: the threads
    // end with the process, and a forked child (which has none of them, and whose copy of the
    // lock and the condition may be mid-use by a thread that is not there) neither waits at its
    // exit for them nor posts to them: it does its work itself.
    static KeptThreads* const threads = new KeptThreads(std::min(most, usable_cores() > 1 ? usable_cores() - 1 : 0));
    static const pid_t owner = ::getpid();
    return threads->size() == 0 || ::getpid() != owner ? nullptr : threads;
}

KeptThreads::KeptThreads(std::size_t count)
{
    try {
        for (std::size_t i = 0; i < count; ++i)
            threads_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
        // Fewer threads, or none: the callers do the rest themselves.
    }
}

KeptThreads::~KeptThreads()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    ready_.notify_all();
    for (std::thread& thread : threads_)
        thread.join();
}

void KeptThreads::post(KeptJob& job)
{
    {
        std::lock_guard lock(mutex_);
        waiting_.push_back(&job);
    }
    ready_.notify_one();
}

bool KeptThreads::take_back(KeptJob& job)
{
    std::lock_guard lock(mutex_);
    const auto found = std::ranges::find(waiting_, &job);
    if (found == waiting_.end())
        return false;
    waiting_.erase(found);
    return true;
}

void KeptThreads::work()
{
    for (;;) {
        KeptJob* job = nullptr;
        {
            std::unique_lock lock(mutex_);
            ready_.wait(lock, [&] { return stopping_ || !waiting_.empty(); });
            if (waiting_.empty())
                return;
            job = waiting_.front();
            waiting_.pop_front();
        }
        job->run();
    }
}

}  // namespace kdbxmill
