#include "runtime/blocking_pool.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include <fmt/format.h>

namespace tarnwick::runtime::detail {

struct BlockingPool::Shared {
    explicit Shared(std::chrono::nanoseconds idle_limit) : keep_alive(idle_limit) {}

    const std::chrono::nanoseconds keep_alive;
    std::mutex mutex;
    std::condition_variable work_queued;
    std::condition_variable thread_ended;
    std::deque<std::function<void()>> jobs;
    std::size_t idle = 0;  // threads waiting for a job; each takes one when woken
    std::size_t live = 0;
    bool closing = false;
};

BlockingPool::BlockingPool(std::chrono::nanoseconds keep_alive) : shared_(std::make_shared<Shared>(keep_alive)) {}

BlockingPool::~BlockingPool() { shutdown(); }

kdbxmill::Result<void, std::string> BlockingPool::submit(std::function<void()> job)
{
    Shared& s = *shared_;
    std::unique_lock lock(s.mutex);
    if (s.closing)
        return kdbxmill::fail(std::string("the runtime is shutting down"));
    s.jobs.push_back(std::move(job));
    if (s.jobs.size() <= s.idle) {
        // Woken after the unlock, the thread finds the mutex free instead of sleeping on it again.
        lock.unlock();
        s.work_queued.notify_one();
        return {};
    }
    // The threads are detached and own the shared state, so one may end on its own after its
    // keep-alive time without anyone joining it.
    try {
        std::thread(work, shared_).detach();
    } catch (const std::system_error& error) {
        s.jobs.pop_back();
        return kdbxmill::fail(fmt::format("could not start a thread: {}", error.what()));
    }
    ++s.live;
    return {};
}

void BlockingPool::work(std::shared_ptr<Shared> shared)
{
    Shared& s = *shared;
    std::unique_lock lock(s.mutex);
    for (;;) {
        while (s.jobs.empty() && !s.closing) {
            ++s.idle;
            const bool got_work = s.work_queued.wait_for(lock, s.keep_alive, [&] { return !s.jobs.empty() || s.closing; });
            --s.idle;
            if (!got_work)
                break;
        }
        if (s.jobs.empty())
            break;
        auto job = std::move(s.jobs.front());
        s.jobs.pop_front();
        lock.unlock();
        job();
        job = nullptr;  // what the job held goes before the pool looks at the next one
        lock.lock();
    }
    --s.live;
    s.thread_ended.notify_all();
}

void BlockingPool::shutdown()
{
    Shared& s = *shared_;
    std::unique_lock lock(s.mutex);
    s.closing = true;
    s.work_queued.notify_all();
    s.thread_ended.wait(lock, [&] { return s.live == 0; });
}

std::size_t BlockingPool::threads() const
{
    const std::lock_guard lock(shared_->mutex);
    return shared_->live;
}

}  // namespace tarnwick::runtime::detail
