/*
 * Tests how waking from sleep is recognised: the wall clock moves on during sleep while the
 * monotonic clock stands still, so a wall clock that gained more than the slack within one cycle
 * means a resume. is_resume makes that comparison on two pairs of readings. watch_resume repeats
 * it in a task and, after a short delay, broadcasts a wake; the fixture imitates sleep by moving
 * the wall clock alone.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "runtime/runtime.hpp"
#include "support/manual_clock.hpp"
#include "support/manual_timers.hpp"
#include "sync/resume_watch.hpp"

namespace tarnwick::sync {
namespace {

using namespace std::chrono_literals;

// Adds in whole nanoseconds and splits the total again with the nanos in 0 to 999'999'999.
// Division rounds toward zero, so a negative remainder takes off one more second: a total of -1
// gives second -1 and nanos 999'999'999.
kdbxmill::Timestamp later(const kdbxmill::Timestamp& start, std::chrono::nanoseconds by)
{
    constexpr std::int64_t second = 1'000'000'000;
    const std::int64_t total = start.unix_seconds() * second + start.nanos() + by.count();
    const std::int64_t seconds = total / second - (total % second < 0);
    return *kdbxmill::Timestamp::from_unix(seconds, static_cast<std::uint32_t>(total - seconds * second));
}

TEST(IsResume, TheWallClockMustRunAheadByMoreThanTheSlack)
{
    const auto wall = *kdbxmill::Timestamp::from_unix(1'700'000'000, 500'000'000);
    const system::Clock::Monotonic mono{};
    struct Case {
        std::chrono::nanoseconds wall_elapsed;
        std::chrono::nanoseconds monotonic_elapsed;
        bool resume;
    };
    // With a slack of 60 s, 90 s against 30 s is ahead by exactly 60 s and does not count; one
    // nanosecond more does.
    const std::vector<Case> cases = {
        {30s, 30s, false},                 // an ordinary cycle
        {90s, 30s, false},                 // ahead by exactly the slack
        {90s + 1ns, 30s, true},            // by a little more
        {150s, 30s, true},                 // two minutes asleep
        {60s, 0s, false},
        {61s, -5s, true},                  // a monotonic reading that went back counts as zero
        {-1ns, 30s, false},                // the wall clock set back
        {-3600s, 0s, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_resume(wall, later(wall, c.wall_elapsed), mono, mono + c.monotonic_elapsed, 60s), c.resume)
            << c.wall_elapsed.count() << " ns of wall time, " << c.monotonic_elapsed.count() << " ns monotonic";
    }
}

struct ResumeDetector : ::testing::Test {
    runtime::Runtime runtime;
    testing::ManualClock clock;
    testing::ManualTimers timers{clock, runtime};
    std::pair<runtime::BroadcastSender<runtime::Signal>, runtime::BroadcastReceiver<runtime::Signal>> wake =
        runtime::broadcast<runtime::Signal>(1);
    std::optional<runtime::JoinHandle<void>> task;

    // The sender is passed as a copy, so a test can still subscribe a new receiver later.
    void SetUp() override { task = runtime.spawn(watch_resume(clock, timers, ResumeSettings{}, wake.first)); }
    // The task sleeps on the timers, so it ends before they go.
    void TearDown() override
    {
        task->abort();
        (void)task->join();
    }

    void move_wall(std::chrono::seconds by)
    {
        clock.set_wall(clock.now().unix_seconds() + by.count(), clock.now().nanos());
    }
    bool woke() { return wake.second.try_recv().has_value(); }
};

TEST_F(ResumeDetector, TwoMinutesAsleepWakeTheWorkersFiveSecondsAfterTheCycleEnds)
{
    // The cycle ends after 10 + 20 = 30 s with the wall clock 120 s ahead. The wake is due 5 s
    // later, so 4 s are too few and the next second brings it.
    timers.advance(10s);
    move_wall(120s);  // asleep: the monotonic clock stood still
    timers.advance(20s);
    EXPECT_FALSE(woke());
    timers.advance(4s);
    EXPECT_FALSE(woke());
    timers.advance(1s);
    EXPECT_TRUE(woke());
    timers.advance(300s);
    EXPECT_FALSE(woke()) << "one wake per resume";
}

TEST_F(ResumeDetector, OnlyAForwardJumpBeyondTheSlackCounts)
{
    move_wall(30s);
    timers.advance(35s);
    EXPECT_FALSE(woke()) << "30 s forward";

    move_wall(90s);
    timers.advance(30s);
    timers.advance(5s);
    EXPECT_TRUE(woke()) << "90 s forward";

    move_wall(-3600s);
    timers.advance(35s);
    EXPECT_FALSE(woke()) << "set back";
}

TEST_F(ResumeDetector, AWakeNobodyHearsIsDroppedAndTheDetectorGoesOn)
{
    { auto gone = std::move(wake.second); }
    move_wall(120s);
    timers.advance(35s);
    EXPECT_FALSE(task->is_finished());
    // A new subscriber gets what is sent after it joined, so a second jump is needed to show that
    // the task still works.
    auto late = wake.first.subscribe();
    move_wall(120s);
    timers.advance(35s);
    EXPECT_TRUE(late.try_recv());
}

}  // namespace
}  // namespace tarnwick::sync
