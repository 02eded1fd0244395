/*
 * Exercises jobs handed to the runtime's blocking threads: the pool grows until jobs that wait on
 * each other can proceed, a thrown exception becomes a join failure, a task awaiting a job gives
 * its runtime thread back, and destroying the runtime waits for a job already running. Jobs and
 * tests meet through latches, channels and join handles, so a runtime that makes no progress shows
 * as a hang.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <stdexcept>
#include <thread>

#include "runtime/channel.hpp"
#include "runtime/runtime.hpp"

namespace tarnwick::runtime {
namespace {

// Every job waits until all have started: a pool of fewer threads than jobs would never finish.
TEST(BlockingPool, GrowsSoJobsThatWaitForEachOtherAllRun)
{
    Runtime runtime;
    constexpr int jobs = 24;
    std::latch all_started(jobs);
    std::vector<JoinHandle<int>> handles;
    for (int i = 0; i < jobs; ++i) {
        handles.push_back(runtime.spawn_blocking([&all_started, i] {
            all_started.arrive_and_wait();
            return i;
        }));
    }
    // The arrival of the 24th job releases them together, so joining in spawn order cannot stall.
    // The value i shows that handle i belongs to job i.
    for (int i = 0; i < jobs; ++i)
        EXPECT_EQ(handles[static_cast<std::size_t>(i)].join(), i);
    EXPECT_GE(runtime.blocking_threads(), std::size_t{jobs});
}

TEST(BlockingPool, AnExceptionFromAJobIsItsFailureText)
{
    Runtime runtime;
    const auto failed = runtime.spawn_blocking([]() -> int { throw std::runtime_error("disk on fire"); }).join();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, JoinError::Kind::Failed);
    EXPECT_EQ(failed.error().message(), "disk on fire");
    // A thrown int has no what() to take a text from, so a fixed message is expected.
    const auto odd = runtime.spawn_blocking([] { throw 7; }).join();
    ASSERT_FALSE(odd);
    EXPECT_EQ(odd.error().message(), "an unknown exception");
}

Task<int> wait_for_job(Runtime& runtime, Receiver<int>& from_task)
{
    // The job borrows the receiver, which must outlive it. A channel closed without a value would
    // give -1 and fail the test's comparison with 11.
    auto job = runtime.spawn_blocking([&from_task] { return from_task.blocking_recv().value_or(-1); });
    co_return (co_await job).value();
}

Task<void> send_later(Sender<int> to_job)
{
    EXPECT_TRUE(co_await to_job.send(11));
}

// With one runtime thread, the task awaiting the job must free the thread for the task that
// feeds the job.
TEST(BlockingPool, ATaskAwaitingAJobHoldsNoRuntimeThread)
{
    Runtime runtime(1);
    auto [sender, receiver] = channel<int>(1);
    auto waiting = runtime.spawn(wait_for_job(runtime, receiver));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the job is blocked by now
    auto feeding = runtime.spawn(send_later(std::move(sender)));
    EXPECT_EQ(waiting.join(), 11);
    EXPECT_TRUE(feeding.join());
}

TEST(BlockingPool, ShutdownWaitsForRunningJobs)
{
    std::atomic<bool> finished = false;
    // Declared outside the scope below so that it can still be joined once the runtime is
    // destroyed.
    std::optional<JoinHandle<void>> handle;
    {
        Runtime runtime;
        std::latch started(1);
        handle = runtime.spawn_blocking([&] {
            started.count_down();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            finished = true;
        });
        started.wait();
    }
    EXPECT_TRUE(finished);
    EXPECT_TRUE(handle->join());
}

}  // namespace
}  // namespace tarnwick::runtime
