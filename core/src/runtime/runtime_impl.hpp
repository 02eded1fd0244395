#pragma once
// Inside the runtime: what runtime.cpp, serial_task.cpp and steady_timers.cpp share. The one
// header that includes Asio; nothing outside src/runtime includes it.

// The standard headers come first: Asio picks its allocation functions by what the standard
// library declared before it, and every file that includes Asio must pick the same ones.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/steady_timer.hpp>

#include "runtime/blocking_pool.hpp"
#include "runtime/descriptor_ready.hpp"
#include "runtime/runtime.hpp"

namespace tarnwick::runtime {

namespace detail {

void set_runtime_thread(bool on);

// The timers of CLOCK_MONOTONIC, one Asio timer per waiting entry.
class SteadyTimers final : public TimerSource {
public:
    explicit SteadyTimers(asio::io_context& io) : io_(io) {}

    Instant now() const override;
    bool enlist(Instant deadline, WaitEntry& entry) override;
    void delist(WaitEntry& entry) override;

private:
    struct Armed {
        std::uint64_t id;
        std::unique_ptr<asio::steady_timer> timer;
    };
    void fire(WaitEntry* entry, std::uint64_t id);

    asio::io_context& io_;
    std::mutex mutex_;
    // Ids tell a timer that fired from a later one armed for an entry at the same address.
    std::unordered_map<WaitEntry*, Armed> armed_;
    std::uint64_t next_id_ = 0;
};

// Descriptor readiness, one Asio descriptor per waiting entry; the descriptors are borrowed and
// let go of (not closed) once the wait ends.
class DescriptorWaits final : public DescriptorSource {
public:
    explicit DescriptorWaits(asio::io_context& io) : io_(io) {}
    ~DescriptorWaits() override;

    bool enlist(int fd, Readiness readiness, WaitEntry& entry) override;
    void delist(WaitEntry& entry) override;

private:
    struct Armed {
        std::uint64_t id;
        std::unique_ptr<asio::posix::stream_descriptor> descriptor;
    };
    void fire(WaitEntry* entry, std::uint64_t id);
    static void disarm(asio::posix::stream_descriptor& descriptor);

    asio::io_context& io_;
    std::mutex mutex_;
    std::unordered_map<WaitEntry*, Armed> armed_;
    std::uint64_t next_id_ = 0;
};

class SerialTask;

}  // namespace detail

struct Runtime::Impl {
    explicit Impl(std::size_t thread_count);

    // Counting the steps that wait to run or run, for wait_idle.
    void begin_work();
    void end_work();
    void forget(detail::SerialTask& task);
    void shutdown();

    // Declared first, destroyed last: everything below posts to it.
    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> work_guard;
    detail::SteadyTimers timers;
    detail::DescriptorWaits descriptors;
    detail::BlockingPool pool;
    std::vector<std::thread> threads;

    std::mutex tasks_mutex;
    std::condition_variable tasks_ended;
    std::unordered_map<detail::SerialTask*, std::shared_ptr<detail::SerialTask>> live;
    bool closing = false;

    std::mutex idle_mutex;
    std::condition_variable idle;
    std::atomic<std::size_t> busy = 0;
};

namespace detail {

// A spawned task. Its steps (start, resume after a wake, cancel) queue here and run one at a
// time on whichever runtime thread takes them, which is what lets a task's frames go without
// locks. The queue is the task's own rather than an Asio strand so that a task handle may outlive
// the runtime.
class SerialTask final : public TaskCore {
public:
    SerialTask(Runtime::Impl& runtime, std::coroutine_handle<> root, std::function<void()> on_cancel)
        : runtime_(runtime), root_(root), on_cancel_(std::move(on_cancel))
    {
    }

    std::uint64_t park(std::coroutine_handle<> frame) override;
    void unpark() override;
    void wake(std::uint64_t generation) override;
    void abort() override;

    void start();
    // For a task refused at shutdown: it never runs.
    void refuse();

private:
    enum class StepKind { Start, Resume, Cancel };
    struct Step {
        StepKind kind;
        std::uint64_t generation = 0;
    };
    void submit(Step step);
    void drain();
    void run(Step step);
    void end(bool cancelled);

    Runtime::Impl& runtime_;
    std::mutex mutex_;  // guards alive_, pending_ and draining_
    bool alive_ = true;
    std::deque<Step> pending_;
    bool draining_ = false;

    // Touched only by the task's own steps.
    std::coroutine_handle<> root_;
    std::coroutine_handle<> waiting_;
    std::uint64_t generation_ = 0;
    std::function<void()> on_cancel_;
};

}  // namespace detail

}  // namespace tarnwick::runtime
