/*
 * Checks the ways of passing values between tasks and threads: queues with and without a capacity,
 * a broadcast that keeps the latest values, a single-use pair and a cell holding a current value.
 * Some tests drive them directly with try_recv and compare the failure kind. Others park a task on
 * an await, call wait_idle to know that it is parked, and then send or drop an end from outside.
 * An end is dropped by moving it into a local in a block of its own, which fixes the moment at
 * which it goes.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "runtime/broadcast.hpp"
#include "runtime/channel.hpp"
#include "runtime/oneshot.hpp"
#include "runtime/runtime.hpp"
#include "runtime/status_cell.hpp"

namespace tarnwick::runtime {
namespace {

// How a receive failed, or none when it received: compared as its own type, since an expected
// compared with an unexpected is ambiguous under clang with this standard library.
template <class T>
std::optional<TryRecvError> channel_failure(const kdbxmill::Result<T, TryRecvError>& received)
{
    // An empty result means that a value arrived, so comparing it with an expected failure fails
    // in that case too.
    return received ? std::nullopt : std::optional<TryRecvError>(received.error());
}

TEST(UnboundedChannel, DeliversInOrderThenClosesWhenTheLastSenderGoes)
{
    auto [sender, receiver] = unbounded_channel<int>();
    // The copy is a second sender on the same queue. Dropping the first one must leave the channel
    // open, so the fifth receive says Empty and not yet Closed.
    auto second = sender;
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(sender.send(i));
    ASSERT_TRUE(second.send(3));
    { auto gone = std::move(sender); }
    EXPECT_EQ(receiver.try_recv(), 0);
    EXPECT_EQ(receiver.try_recv(), 1);
    EXPECT_EQ(receiver.try_recv(), 2);
    EXPECT_EQ(receiver.try_recv(), 3);
    EXPECT_EQ(channel_failure(receiver.try_recv()), TryRecvError::Empty);
    { auto gone = std::move(second); }
    EXPECT_EQ(channel_failure(receiver.try_recv()), TryRecvError::Closed);
}

TEST(UnboundedChannel, ASendAfterTheReceiverClosedOrWentHandsTheValueBack)
{
    auto [sender, receiver] = unbounded_channel<std::string>();
    ASSERT_TRUE(sender.send("kept"));
    // Closed from the receiving side while the sender is alive. The refused send returns its
    // string inside the error, so a caller can use it again.
    receiver.close();
    const auto refused = sender.send("refused");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().value, "refused");
    EXPECT_EQ(refused.error().message(), "the channel is closed");
    EXPECT_TRUE(sender.is_closed());
    EXPECT_EQ(receiver.try_recv(), "kept");  // what was queued is still received
    EXPECT_EQ(channel_failure(receiver.try_recv()), TryRecvError::Closed);

    // Here the receiver is destroyed instead of closed, and the sender must notice that just the
    // same.
    auto [other_sender, other_receiver] = unbounded_channel<int>();
    { auto gone = std::move(other_receiver); }
    EXPECT_FALSE(other_sender.send(1));
}

// The sender is taken by value, so the task's copy goes with the task while the test's own keeps
// the channel open.
Task<void> send_all(Sender<int> sender, int count)
{
    for (int i = 0; i < count; ++i)
        EXPECT_TRUE(co_await sender.send(i));
}

TEST(BoundedChannel, AnAwaitingSendWaitsForRoom)
{
    Runtime runtime;
    auto [sender, receiver] = channel<int>(1);
    // With a capacity of one, 7 fills the channel and 8 is refused. Taking 7 out leaves it empty
    // before the task starts.
    EXPECT_TRUE(sender.try_send(7));
    const auto full = sender.try_send(8);
    ASSERT_FALSE(full);
    EXPECT_EQ(full.error().kind, TrySendError<int>::Kind::Full);
    EXPECT_EQ(full.error().message(), "the channel is full");
    EXPECT_EQ(receiver.try_recv(), 7);

    auto handle = runtime.spawn(send_all(sender, 3));
    for (int i = 0; i < 3; ++i) {
        // Lets the task run until it can go no further. In the first round 0 is queued and the
        // send of 1 waits; in the second 1 is queued and the send of 2 waits; in the third 2 is
        // queued with nothing left to send, so the task has finished exactly when i is 2.
        runtime.wait_idle();
        EXPECT_EQ(handle.is_finished(), i == 2);
        EXPECT_EQ(receiver.try_recv(), i);  // one value at a time got in
    }
    EXPECT_TRUE(handle.join());
}

TEST(BoundedChannel, BlockingSendersFromManyThreadsKeepEachOnesOrder)
{
    Runtime runtime;
    auto [sender, receiver] = channel<std::pair<int, int>>(2);
    constexpr int producers = 4;
    constexpr int per_producer = 500;
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p) {
        // Each thread owns a copy of the sender. Since the test drops its own below, the channel
        // closes when the last producer ends.
        threads.emplace_back([sender = sender, p]() mutable {
            for (int i = 0; i < per_producer; ++i)
                ASSERT_TRUE(sender.blocking_send({p, i}));
        });
    }
    { auto gone = std::move(sender); }
    // The loop ends when recv gives an empty value, after the senders are gone and the 4 times 500
    // values are taken. A lambda coroutine reads its captures from the closure, not from its
    // frame, so the receiver is usable here just as long as spawn keeps the closure alive.
    auto collected = runtime.spawn([receiver = std::move(receiver)]() mutable -> Task<std::map<int, std::vector<int>>> {
        std::map<int, std::vector<int>> by_producer;
        while (auto value = co_await receiver.recv())
            by_producer[value->first].push_back(value->second);
        co_return by_producer;
    });
    for (auto& thread : threads)
        thread.join();
    const auto by_producer = collected.join();
    ASSERT_TRUE(by_producer);
    ASSERT_EQ(by_producer->size(), std::size_t{producers});
    // Producers may interleave in any way, so values are grouped by producer first. Within a
    // group, value i has to sit at index i.
    for (const auto& [producer, values] : *by_producer) {
        ASSERT_EQ(values.size(), std::size_t{per_producer});
        for (int i = 0; i < per_producer; ++i)
            EXPECT_EQ(values[static_cast<std::size_t>(i)], i) << "producer " << producer;
    }
}

TEST(BoundedChannel, ABlockedSenderIsReleasedWhenTheReceiverGoes)
{
    auto [sender, receiver] = channel<int>(1);
    ASSERT_TRUE(sender.try_send(1));
    std::thread blocked([sender = sender]() mutable {
        const auto sent = sender.blocking_send(2);
        ASSERT_FALSE(sent);
        EXPECT_EQ(sent.error().value, 2);
    });
    // Gives the thread time to block in its send, which is the case of interest. A slower thread
    // would find the receiver gone and fail with the same error, so timing does not change the
    // result.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    { auto gone = std::move(receiver); }
    blocked.join();
}

// Borrows the receiver, which must outlive the task. The optional is passed on as it is.
Task<std::optional<int>> receive_next(Receiver<int>& receiver) { co_return co_await receiver.recv(); }

TEST(BoundedChannel, AWaitingReceiverWakesForAValueFromAnotherThread)
{
    Runtime runtime;
    auto [sender, receiver] = channel<int>(4);
    auto handle = runtime.spawn(receive_next(receiver));
    runtime.wait_idle();
    EXPECT_FALSE(handle.is_finished());
    // Joining at once cannot hang, since a capacity of 4 leaves room for the value whether or not
    // the task has woken.
    std::thread([sender = sender]() mutable { ASSERT_TRUE(sender.blocking_send(5)); }).join();
    const auto received = handle.join();
    ASSERT_TRUE(received);
    EXPECT_EQ(*received, std::optional(5));
}

TEST(Broadcast, EveryReceiverSeesEveryValueSentAfterItSubscribed)
{
    auto [sender, first] = broadcast<int>(4);
    // Sent while first is the sole receiver, so second has to start with 2.
    sender.send(1);
    auto second = sender.subscribe();
    // The returned count is the number of receivers the value was sent to, here both.
    EXPECT_EQ(sender.send(2), 2u);
    EXPECT_EQ(first.try_recv(), 1);
    EXPECT_EQ(first.try_recv(), 2);
    EXPECT_EQ(second.try_recv(), 2);
    const auto empty = second.try_recv();
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().kind, BroadcastError::Kind::Empty);
}

TEST(Broadcast, ALaggingReceiverLearnsHowManyItMissedThenGetsTheKeptValues)
{
    auto [sender, receiver] = broadcast<int>(2);
    for (int i = 1; i <= 5; ++i)
        sender.send(i);
    // Of the values 1 to 5, a capacity of two keeps 4 and 5, so three were missed. The lag is
    // reported once, and reading then goes on from the oldest kept value.
    const auto lagged = receiver.try_recv();
    ASSERT_FALSE(lagged);
    EXPECT_EQ(lagged.error().kind, BroadcastError::Kind::Lagged);
    EXPECT_EQ(lagged.error().missed, 3u);
    EXPECT_EQ(lagged.error().message(), "the receiver missed 3 values");
    EXPECT_EQ(receiver.try_recv(), 4);
    EXPECT_EQ(receiver.try_recv(), 5);
}

TEST(Broadcast, ClosingLetsReceiversTakeWhatIsLeftThenSaysClosed)
{
    auto [sender, receiver] = broadcast<int>(1);
    auto other_sender = sender;
    sender.send(9);
    // Closing through one copy closes the channel for the other sender as well.
    other_sender.close();
    EXPECT_EQ(sender.send(10), 0u);  // dropped after close
    EXPECT_EQ(receiver.try_recv(), 9);
    const auto closed = receiver.try_recv();
    ASSERT_FALSE(closed);
    EXPECT_EQ(closed.error().kind, BroadcastError::Kind::Closed);

    auto [lone_sender, lone_receiver] = broadcast<int>(1);
    { auto gone = std::move(lone_receiver); }
    EXPECT_EQ(lone_sender.send(1), 0u);  // nobody listens: dropped without error
}

// Turns what a receiver meets into text: a value becomes its number and a lag its count. A lag
// does not end the loop, because kept values follow it; any other failure does.
Task<std::vector<std::string>> receive_broadcasts(BroadcastReceiver<int> receiver)
{
    std::vector<std::string> seen;
    for (;;) {
        auto next = co_await receiver.recv();
        if (next)
            seen.push_back(std::to_string(*next));
        else if (next.error().kind == BroadcastError::Kind::Lagged)
            seen.push_back("lagged " + std::to_string(next.error().missed));
        else
            co_return seen;
    }
}

TEST(Broadcast, AWaitingReceiverIsWokenBySendsAndByTheLastSenderGoing)
{
    Runtime runtime;
    auto [sender, receiver] = broadcast<int>(1);
    for (int i = 1; i <= 3; ++i)
        sender.send(i);
    // With room for one value, 1 and 2 were pushed out before the task began, so it records
    // "lagged 2" and "3" and then waits.
    auto handle = runtime.spawn(receive_broadcasts(std::move(receiver)));
    runtime.wait_idle();
    EXPECT_FALSE(handle.is_finished());
    sender.send(4);
    // Lets the task take 4 and wait again, so that the drop below is what has to wake it.
    runtime.wait_idle();
    { auto gone = std::move(sender); }
    const auto seen = handle.join();
    ASSERT_TRUE(seen);
    EXPECT_EQ(*seen, (std::vector<std::string>{"lagged 2", "3", "4"}));
}

TEST(Oneshot, DeliversOneValueOrSaysTheSenderWentWithoutOne)
{
    Runtime runtime;
    auto [sender, receiver] = oneshot<std::string>();
    // The thread is joined before the receive, so the value must be kept in the pair after its
    // sender is gone.
    std::thread([sender = std::move(sender)]() mutable { ASSERT_TRUE(std::move(sender).send("reply")); }).join();
    EXPECT_EQ(receiver.blocking_recv(), "reply");

    auto [silent, waiting] = oneshot<int>();
    auto handle = runtime.spawn([waiting = std::move(waiting)]() mutable -> Task<kdbxmill::Result<int, ChannelClosed>> {
        co_return co_await waiting.recv();
    });
    runtime.wait_idle();
    { auto gone = std::move(silent); }
    const auto result = handle.join();
    // There are two layers: the outer result says that the task itself ended well, the inner one
    // that no value came.
    ASSERT_TRUE(result);
    ASSERT_FALSE(*result);
    EXPECT_EQ(result->error().message(), "the channel is closed");
}

TEST(Oneshot, ASendWithoutAReceiverHandsTheValueBack)
{
    auto [sender, receiver] = oneshot<int>();
    EXPECT_FALSE(sender.is_closed());
    { auto gone = std::move(receiver); }
    EXPECT_TRUE(sender.is_closed());
    // The error is the bare value, not a struct around it as with a channel's send.
    EXPECT_EQ(std::move(sender).send(4), kdbxmill::fail(4));
}

// Stops early when changed reports a failure, so a writer that goes too soon gives a smaller count
// and not a hang.
Task<int> count_changes(StatusReader<std::string> reader, int until)
{
    int changes = 0;
    while (changes < until) {
        if (!co_await reader.changed())
            break;
        ++changes;
    }
    co_return changes;
}

TEST(StatusCell, EveryWriteWakesEveryReaderEvenWithAnEqualValue)
{
    Runtime runtime;
    auto [writer, reader] = status_cell<std::string>("idle");
    auto first = runtime.spawn(count_changes(reader, 2));
    auto second = runtime.spawn(count_changes(writer.subscribe(), 2));
    runtime.wait_idle();
    EXPECT_FALSE(first.is_finished());
    writer.publish("idle");
    // Both tasks must count the first write before the second is made. Writes that pass unseen
    // merge into one change, and a task that missed one would wait for a third.
    runtime.wait_idle();
    EXPECT_EQ(reader.version(), 1u);
    writer.publish("idle");
    EXPECT_EQ(first.join(), 2);
    EXPECT_EQ(second.join(), 2);
    EXPECT_EQ(reader.get(), "idle");
    EXPECT_EQ(reader.version(), 2u);
}

TEST(StatusCell, ChangedMarksTheWriteSeenAndEndsOnceTheWriterIsGone)
{
    Runtime runtime;
    auto [writer, reader] = status_cell<int>(0);
    writer.publish(1);
    writer.publish(2);  // two writes, one unseen change
    auto change = reader.changed();
    // The change is already there, so this finishes on the test's thread without help from the
    // runtime.
    EXPECT_TRUE(detail::block(change));
    EXPECT_EQ(reader.get(), 2);
    // The copied reader takes along what has been seen. Otherwise this task would end at once on
    // the write of 2.
    auto waiting = runtime.spawn([reader]() mutable -> Task<bool> { co_return (co_await reader.changed()).has_value(); });
    runtime.wait_idle();
    EXPECT_FALSE(waiting.is_finished());
    { auto gone = std::move(writer); }
    EXPECT_EQ(waiting.join(), false);
    EXPECT_EQ(reader.get(), 2);  // the last value stays readable
}

TEST(StatusCell, ConcurrentWritesAndReadsSeeWholeValues)
{
    // A string of 64 equal characters makes a torn read visible: a mix of two writes would differ
    // from a string built from its first character alone.
    auto [writer, reader] = status_cell<std::string>(std::string(64, 'a'));
    std::thread write([writer = std::move(writer)]() mutable {
        for (int i = 0; i < 2000; ++i)
            writer.publish(std::string(64, static_cast<char>('a' + i % 26)));
    });
    for (int i = 0; i < 2000; ++i) {
        const std::string value = reader.get();
        ASSERT_EQ(value, std::string(64, value[0]));
    }
    write.join();
}

}  // namespace
}  // namespace tarnwick::runtime
