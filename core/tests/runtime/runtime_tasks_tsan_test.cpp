/*
 * Follows tasks from spawn to their end by value, exception, abort or shutdown of the runtime, and
 * checks what a join handle reports for each. Small coroutines provide the cases, and a guard that
 * sends when destroyed lets a test see a frame go. Tests that abort or shut down a waiting task
 * first call wait_idle, so that the task has really reached its wait. Other tests cover stack use
 * over many awaits, spawning from several threads and the stop on a blocked runtime thread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "runtime/channel.hpp"
#include "runtime/oneshot.hpp"
#include "runtime/runtime.hpp"

namespace tarnwick::runtime {
namespace {

using namespace std::chrono_literals;

Task<int> answer() { co_return 42; }

// Each round awaits a new child and adds 42: three rounds give 126, and a million give 42'000'000,
// which still fits an int.
Task<int> add_answers(int times)
{
    int sum = 0;
    for (int i = 0; i < times; ++i)
        sum += co_await answer();
    co_return sum;
}

TEST(RuntimeTasks, SpawnedTaskGivesItsValueToAJoiningThread)
{
    Runtime runtime;
    EXPECT_EQ(runtime.spawn(answer()).join(), 42);
    EXPECT_EQ(runtime.block_on(add_answers(3)), 126);
}

// Each await of a child that finishes at once must not leave a frame on the thread's stack.
TEST(RuntimeTasks, LongLoopsOfQuickAwaitsKeepTheStackFlat)
{
    Runtime runtime(1);
    EXPECT_EQ(runtime.block_on(add_answers(1'000'000)), 42'000'000);
}

TEST(RuntimeTasks, TasksSpawnedFromManyThreadsAllRun)
{
    Runtime runtime(3);
    auto [sender, receiver] = unbounded_channel<int>();
    std::vector<std::thread> spawners;
    for (int t = 0; t < 8; ++t) {
        spawners.emplace_back([&runtime, sender = sender, t]() mutable {
            for (int i = 0; i < 100; ++i) {
                // The returned handle is thrown away, so the task has to run to its end with
                // nobody joining it. The values t * 100 + i are distinct and cover 0 to 799; the
                // last spawner's last one is 7 * 100 + 99.
                runtime.spawn([sender, value = t * 100 + i]() mutable -> Task<void> {
                    EXPECT_TRUE(sender.send(value));
                    co_return;
                });
            }
        });
    }
    for (auto& spawner : spawners)
        spawner.join();
    std::vector<bool> seen(800);
    for (int i = 0; i < 800; ++i) {
        // The test still holds a sender, so the channel stays open and a lost task would show here
        // as a hang.
        const auto value = receiver.blocking_recv();
        ASSERT_TRUE(value);
        // Marking slots also catches repeats: a value received twice leaves some other slot unset,
        // and the count falls below 800.
        seen[static_cast<std::size_t>(*value)] = true;
    }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 800);
}

// The co_return is not reached, but it makes the function a coroutine, so the exception ends up in
// the task and not with the caller.
Task<int> throws_inside() { throw std::runtime_error("boom"); co_return 0; }

Task<std::string> catches_child()
{
    try {
        co_await throws_inside();
    } catch (const std::runtime_error& error) {
        co_return std::string("caught ") + error.what();
    }
    co_return "not thrown";
}

TEST(RuntimeTasks, AnExceptionEndsTheTaskAsAFailureOrReachesTheAwaitingParent)
{
    Runtime runtime;
    const auto failed = runtime.block_on(throws_inside());
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, JoinError::Kind::Failed);
    EXPECT_EQ(failed.error().message(), "boom");
    EXPECT_EQ(runtime.block_on(catches_child()), "caught boom");
}

// Sends on its sender when destroyed, so a test sees the frame go.
struct FrameGuard {
    UnboundedSender<int> gone;
    ~FrameGuard() { (void)gone.send(1); }
};

Task<void> wait_forever(Receiver<int> never, UnboundedSender<int> gone)
{
    // The guard exists once the body has started running. When the frame is destroyed, the guard
    // sends on gone and the receiver goes too, which closes the other channel.
    FrameGuard guard{std::move(gone)};
    (void)co_await never.recv();
    ADD_FAILURE() << "the wait ended";
}

TEST(RuntimeTasks, AbortDestroysAWaitingTaskAndItsWaitLeavesTheChannel)
{
    Runtime runtime;
    auto [never_sender, never] = channel<int>(1);
    auto [gone_sender, gone] = unbounded_channel<int>();
    auto handle = runtime.spawn(wait_forever(std::move(never), std::move(gone_sender)));
    runtime.wait_idle();
    EXPECT_FALSE(handle.is_finished());
    // The task is suspended in recv with nobody to send, so it cannot end by itself. The try_recv
    // below does not wait, so the frame must be destroyed by the time join returns.
    handle.abort();
    const auto result = handle.join();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, JoinError::Kind::Cancelled);
    EXPECT_EQ(result.error().message(), "the task was cancelled");
    EXPECT_EQ(gone.try_recv(), 1);           // the frame was destroyed
    EXPECT_TRUE(never_sender.is_closed());  // with the receiver it held
    handle.abort();                         // once more: nothing
}

TEST(RuntimeTasks, AbortAfterTheEndKeepsTheValue)
{
    Runtime runtime;
    auto handle = runtime.spawn(answer());
    // Polls instead of joining, so that abort meets a finished task whose value has not been asked
    // for.
    while (!handle.is_finished())
        std::this_thread::yield();
    handle.abort();
    EXPECT_EQ(handle.join(), 42);
}

Task<void> wait_for_word(OneshotReceiver<int> word)
{
    (void)co_await word.recv();
}

TEST(RuntimeTasks, JoinWithADeadlineGivesUpAndCanJoinLater)
{
    Runtime runtime;
    auto [sender, receiver] = oneshot<int>();
    auto handle = runtime.spawn(wait_for_word(std::move(receiver)));
    const auto started = std::chrono::steady_clock::now();
    // No word has been sent, so this join runs out of time. Giving up must leave the task running
    // and the handle usable for the second join.
    EXPECT_FALSE(handle.join_until(started + 30ms));
    EXPECT_GE(std::chrono::steady_clock::now() - started, 30ms);
    ASSERT_TRUE(std::move(sender).send(1));
    // Ten seconds is an upper limit for a slow machine; the join ends when the task does.
    EXPECT_TRUE(handle.join_until(std::chrono::steady_clock::now() + 10s));
}

// The handle is taken by value, so the caller keeps its own copy. The other task's 42 becomes 43.
Task<int> await_other(JoinHandle<int> other) { co_return 1 + (co_await other).value(); }

TEST(RuntimeTasks, ATaskAwaitsAnotherTasksHandle)
{
    Runtime runtime;
    auto first = runtime.spawn(answer());
    EXPECT_EQ(runtime.block_on(await_other(first)), 43);
}

TEST(RuntimeTasks, ShutdownCancelsWhatStillRunsAndHandlesOutliveTheRuntime)
{
    // The channels and the handle outlive the inner scope, so they can still be asked about the
    // task after the runtime's destructor has run.
    auto [gone_sender, gone] = unbounded_channel<int>();
    std::optional<JoinHandle<void>> handle;
    auto [never_sender, never] = channel<int>(1);
    {
        Runtime runtime;
        handle = runtime.spawn(wait_forever(std::move(never), std::move(gone_sender)));
        runtime.wait_idle();
    }
    EXPECT_EQ(gone.try_recv(), 1);
    const auto result = handle->join();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, JoinError::Kind::Cancelled);
    handle->abort();  // the runtime is gone: nothing happens
}

Task<void> blocks_inside(Receiver<int> receiver) { (void)receiver.blocking_recv(); co_return; }

TEST(RuntimeTasksDeathTest, BlockingOnARuntimeThreadStopsTheProgram)
{
    // This style runs the test program anew for the child instead of carrying on from a plain
    // fork, which suits code that starts threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto block_inside_a_task = [] {
        Runtime runtime;
        // The pair keeps the sender alive. Without it the channel would be closed, and the receive
        // would have no reason to block.
        auto channel_ends = channel<int>(1);
        (void)runtime.block_on(blocks_inside(std::move(channel_ends.second)));
    };
    EXPECT_DEATH(block_inside_a_task(), "a runtime thread blocked on a channel or a task");
}

}  // namespace
}  // namespace tarnwick::runtime
