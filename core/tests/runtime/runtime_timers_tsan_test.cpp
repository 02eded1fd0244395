/*
 * Tests sleeps, intervals, timeouts and the choice between several event sources, largely on a
 * clock that moves when the test moves it. A test spawns a task, advances the time and looks at
 * the handle at once, which relies on advance letting woken tasks run before it returns. The count
 * of armed timers shows whether sleeps that lost a race were withdrawn. The last test uses the
 * runtime's real timers.
 */
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "runtime/channel.hpp"
#include "runtime/runtime.hpp"
#include "runtime/select.hpp"
#include "runtime/timer.hpp"
#include "support/manual_clock.hpp"
#include "support/manual_timers.hpp"

namespace tarnwick::runtime {
namespace {

using namespace std::chrono_literals;

// The timers are built from the clock and the runtime, so they are declared after both and
// destroyed before them.
struct ManualTime : ::testing::Test {
    Runtime runtime;
    testing::ManualClock clock;
    testing::ManualTimers timers{clock, runtime};

    std::chrono::nanoseconds since(Instant start) const { return timers.now() - start; }
};

Task<Instant> sleep_then_tell(TimerSource& timers, std::chrono::nanoseconds duration)
{
    co_await sleep_for(timers, duration);
    co_return timers.now();
}

TEST_F(ManualTime, ASleepEndsAtItsDeadlineAndNotBefore)
{
    const Instant start = timers.now();
    auto handle = runtime.spawn(sleep_then_tell(timers, 1s));
    // The sleep counts from the moment the task runs, so the task must have armed it before the
    // clock moves. 999 ms then leaves it one millisecond short, and the next step lands exactly on
    // the deadline, which counts as reached.
    timers.advance(999ms);
    EXPECT_FALSE(handle.is_finished());
    timers.advance(1ms);
    ASSERT_TRUE(handle.is_finished());
    EXPECT_EQ(*handle.join() - start, 1s);
    EXPECT_EQ(timers.armed(), 0u);
}

// Borrows the interval, which must outlive the task.
Task<std::vector<Instant>> take_ticks(Interval& interval, int count)
{
    std::vector<Instant> ticks;
    for (int i = 0; i < count; ++i)
        ticks.push_back(co_await interval.tick());
    co_return ticks;
}

TEST_F(ManualTime, AnIntervalTicksAtOnceThenEachPeriodAndMakesNoLateTickUp)
{
    const Instant start = timers.now();
    Interval interval(timers, 10s);
    auto handle = runtime.spawn(take_ticks(interval, 4));
    timers.advance(10s);  // ticks at 0 and 10
    // The task was held up for 25 s: one tick when it can take it, the next a period later.
    clock.advance(25s);
    // Moves no time, but lets the task notice the 25 s that passed. The tick due at 20 s comes at
    // 35 s, and the next is counted from there: 45 s, not 40 s.
    timers.advance(0s);
    timers.advance(10s);
    const auto ticks = handle.join();
    ASSERT_TRUE(ticks);
    std::vector<std::chrono::nanoseconds> offsets;
    for (const Instant tick : *ticks)
        offsets.push_back(tick - start);
    EXPECT_EQ(offsets, (std::vector<std::chrono::nanoseconds>{0s, 10s, 35s, 45s}));
}

TEST(FairChoice, EveryStartIsChosenAndTheChoiceIsUniformEnough)
{
    // A fixed seed makes the run repeatable. Each of the 6 values is expected 10'000 times with a
    // standard deviation of about 91, so a margin of 600 leaves ample room.
    FairChoice fair(0);
    std::vector<int> counts(6);
    for (int i = 0; i < 60'000; ++i)
        ++counts[fair.pick(6)];
    for (const int count : counts)
        EXPECT_NEAR(count, 10'000, 600);
}

Task<std::vector<std::size_t>> select_many(FairChoice& fair, Receiver<int>& a, Receiver<int>& b, int times)
{
    std::vector<std::size_t> chosen;
    for (int i = 0; i < times; ++i)
        chosen.push_back((co_await select(fair, a.recv(), b.recv())).index());
    co_return chosen;
}

TEST_F(ManualTime, SelectGivesNoReadySourcePriority)
{
    auto [a_sender, a] = unbounded_channel<int>();
    auto [b_sender, b] = unbounded_channel<int>();
    // With 1000 values in each queue, both sources stay ready through the 1000 rounds, even if one
    // of them were chosen each time.
    for (int i = 0; i < 1000; ++i) {
        ASSERT_TRUE(a_sender.send(i));
        ASSERT_TRUE(b_sender.send(i));
    }
    FairChoice fair(42);
    const auto chosen = runtime.block_on(select_many(fair, a, b, 1000));
    ASSERT_TRUE(chosen);
    // An even choice gives about 500 with a standard deviation of about 16, so the bounds lie some
    // six deviations away.
    const auto firsts = std::count(chosen->begin(), chosen->end(), 0u);
    EXPECT_GT(firsts, 400);
    EXPECT_LT(firsts, 600);
}

Task<std::size_t> select_one_of_three(FairChoice& fair, Receiver<int>& ready, TimerSource& timers)
{
    // An absent source keeps its place in the numbering, so the receive is still index 2.
    std::optional<SleepEvent> absent;
    const auto fired = co_await select(fair, std::move(absent), sleep_for(timers, 1h), ready.recv());
    co_return fired.index();
}

// Whatever the starting point, the checks wrap around to the one ready source; an absent
// optional source is never ready.
TEST_F(ManualTime, SelectWrapsAroundToTheReadySourceFromAnyStart)
{
    std::set<std::size_t> starts;
    for (std::uint64_t seed = 0; seed < 40; ++seed) {
        // The same seed gives the same choices, so this probe tells the starting point without
        // using up a pick of the one under test. Collecting the starts proves at the end that 0, 1
        // and 2 were each tried.
        FairChoice probe(seed);
        starts.insert(probe.pick(3));
        auto [sender, receiver] = unbounded_channel<int>();
        ASSERT_TRUE(sender.send(1));
        FairChoice fair(seed);
        EXPECT_EQ(runtime.block_on(select_one_of_three(fair, receiver, timers)), 2u);
    }
    EXPECT_EQ(starts.size(), 3u);
    EXPECT_EQ(timers.armed(), 0u);
}

Task<int> select_until_closed(FairChoice& fair, Receiver<int> values, TimerSource& timers)
{
    int received = 0;
    for (;;) {
        auto fired = co_await select(fair, values.recv(), sleep_for(timers, 1h));
        // The index is tested first because std::get<0> throws when the other alternative is held.
        // Index 1 would be the hour running out, and an empty value at index 0 is the closed
        // channel.
        if (fired.index() == 1 || !std::get<0>(fired))
            co_return received;
        ++received;
    }
}

// A select woken by one source leaves no registration behind with the others.
TEST_F(ManualTime, SelectWokenByOneSourceLeavesTheOthersClean)
{
    auto [sender, receiver] = channel<int>(1);
    FairChoice fair(7);
    auto handle = runtime.spawn(select_until_closed(fair, std::move(receiver), timers));
    for (int i = 0; i < 200; ++i) {
        // Each value ends one select, whose sleep must be withdrawn, and the loop then arms
        // another. A sleep left behind would make the count 2 in the first round.
        ASSERT_TRUE(sender.blocking_send(i));
        runtime.wait_idle();
        EXPECT_EQ(timers.armed(), 1u);  // only the select now waiting
    }
    { auto gone = std::move(sender); }
    EXPECT_EQ(handle.join(), 200);
    EXPECT_EQ(timers.armed(), 0u);
}

// The outer optional is empty when the limit passed, the inner one when the channel closed. The
// limit counts from when the task runs, not from the spawn.
Task<std::optional<std::optional<int>>> receive_within(TimerSource& timers, Receiver<int>& receiver,
                                                       std::chrono::nanoseconds limit)
{
    co_return co_await timeout_at(timers, timers.now() + limit, receiver.recv());
}

TEST_F(ManualTime, TimeoutGivesTheEventOrNothingAtTheDeadline)
{
    auto [sender, receiver] = unbounded_channel<int>();
    auto late = runtime.spawn(receive_within(timers, receiver, 2s));
    timers.advance(2s);
    const auto timed_out = late.join();
    ASSERT_TRUE(timed_out);
    EXPECT_FALSE(*timed_out);

    // Uses the same receiver again, so the receive that timed out must have let go of it. The
    // value comes after 1 s of the 2 s allowed.
    auto on_time = runtime.spawn(receive_within(timers, receiver, 2s));
    timers.advance(1s);
    ASSERT_TRUE(sender.send(3));
    const auto received = on_time.join();
    ASSERT_TRUE(received && *received);
    EXPECT_EQ(**received, std::optional(3));
}

Task<std::size_t> real_select(TimerSource& timers, Receiver<int>& receiver)
{
    FairChoice fair(1);
    co_return (co_await select(fair, receiver.recv(), sleep_for(timers, 1h))).index();
}

TEST(SteadyTimers, ARealSleepLastsAtLeastItsDurationAndACancelledOneHoldsNothingUp)
{
    Runtime runtime;
    const auto started = std::chrono::steady_clock::now();
    const auto woke = runtime.block_on(sleep_then_tell(runtime.timers(), 20ms));
    ASSERT_TRUE(woke);
    // Just a lower bound is checked, since a busy machine may wake the task late.
    EXPECT_GE(*woke - started, 20ms);

    auto [sender, receiver] = unbounded_channel<int>();
    auto handle = runtime.spawn(real_select(runtime.timers(), receiver));
    // The value ends the select, and the losing sleep of an hour has to be withdrawn with it.
    ASSERT_TRUE(sender.send(1));
    EXPECT_EQ(handle.join(), 0u);
    auto sleeping = runtime.spawn(sleep_then_tell(runtime.timers(), 1h));
    std::this_thread::sleep_for(5ms);
    sleeping.abort();
    EXPECT_FALSE(sleeping.join());
}  // the runtime's shutdown must not wait for the hour

}  // namespace
}  // namespace tarnwick::runtime
