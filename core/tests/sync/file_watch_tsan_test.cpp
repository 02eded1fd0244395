/*
 * Tests the way from a change in a folder to one signal for the sync worker, first in parts and
 * then as a whole. A WatchHandler turns file events that name the database into signals on a
 * bounded channel; watch_file gathers these until a quiet time has passed and then sends one on to
 * the worker. The handler is fed by hand, the debounce runs on a manual clock, and the last group
 * watches a real temporary folder. The debounce task ends when either channel loses its other end,
 * which several tests bring about by dropping it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "runtime/runtime.hpp"
#include "support/manual_clock.hpp"
#include "support/manual_timers.hpp"
#include "support/temp_dir.hpp"
#include "sync/file_watch.hpp"

namespace tarnwick::sync {
namespace {

using namespace std::chrono_literals;
using runtime::Signal;
using system::FsEvent;
using system::FsEventKind;

// Empties the channel without waiting. An empty channel and a closed one both end the loop, so a
// count of 0 does not tell them apart.
std::size_t drain(runtime::Receiver<Signal>& receiver)
{
    std::size_t count = 0;
    while (receiver.try_recv())
        ++count;
    return count;
}

// The handler knows just the file name, so an event counts when one of its paths ends in exactly
// vault.kdbx; vault.kdbx2 and the lock file do not match. A match gives one signal per event
// however often the path occurs, as {db, db} shows. Opening and closing without a write are left
// out, since otherwise reading the database would look like a change.
TEST(WatchHandler, SignalsOnlyForCountingEventsThatNameTheDatabaseFile)
{
    const std::filesystem::path dir = "/home/user/db";
    const auto db = dir / "vault.kdbx";
    struct Case {
        const char* what;
        kdbxmill::Result<FsEvent, kdbxmill::IoError> event;
        std::size_t signals;
    };
    const auto event = [](FsEventKind kind, std::vector<std::filesystem::path> paths) {
        return kdbxmill::Result<FsEvent, kdbxmill::IoError>(FsEvent{kind, std::move(paths)});
    };
    const std::vector<Case> cases = {
        {"an error", kdbxmill::fail(kdbxmill::IoError::from_errno(EIO)), 0},
        {"opened", event(FsEventKind::AccessOpen, {db}), 0},
        {"closed without a write", event(FsEventKind::AccessCloseNoWrite, {db}), 0},
        {"closed after a write", event(FsEventKind::AccessCloseWrite, {db}), 1},
        {"created", event(FsEventKind::Created, {db}), 1},
        {"content", event(FsEventKind::ModifiedData, {db}), 1},
        {"metadata", event(FsEventKind::ModifiedMetadata, {db}), 1},
        {"renamed away", event(FsEventKind::ModifiedNameFrom, {db}), 1},
        {"renamed onto it", event(FsEventKind::ModifiedNameTo, {db}), 1},
        {"removed", event(FsEventKind::Removed, {db}), 1},
        {"unknown kind", event(FsEventKind::Unknown, {db}), 1},
        {"a temporary sibling", event(FsEventKind::ModifiedData, {dir / ".tmpAb12cD"}), 0},
        {"the lock file", event(FsEventKind::ModifiedData, {dir / "vault.kdbx.lock-twk"}), 0},
        {"a backup copy", event(FsEventKind::Created, {dir / "vault.backup-20240101T000000.000Z.kdbx"}), 0},
        {"a longer name", event(FsEventKind::Created, {dir / "vault.kdbx2"}), 0},
        {"the path twice", event(FsEventKind::ModifiedData, {db, db}), 1},
        {"a rename from a sibling", event(FsEventKind::ModifiedNameTo, {dir / ".tmpAb12cD", db}), 1},
        {"no paths", event(FsEventKind::Unknown, {}), 0},
        {"the folder", event(FsEventKind::Removed, {dir}), 0},
        {"a root", event(FsEventKind::Removed, {"/"}), 0},
        {"a dot-dot", event(FsEventKind::Removed, {dir / ".."}), 0},
    };
    for (const Case& c : cases) {
        auto [sender, receiver] = runtime::channel<Signal>(file_events_capacity);
        WatchHandler handler("vault.kdbx", sender);
        handler.handle_event(c.event);
        EXPECT_EQ(drain(receiver), c.signals) << c.what;
    }
}

TEST(WatchHandler, WaitsWhileTheChannelIsFullAndIgnoresAClosedOne)
{
    // With room for one signal, the first event fills the channel and the second has to wait for a
    // reader.
    auto [sender, receiver] = runtime::channel<Signal>(1);
    WatchHandler handler("vault.kdbx", sender);
    const FsEvent change{FsEventKind::ModifiedData, {"/db/vault.kdbx"}};
    handler.handle_event(change);
    std::atomic<bool> sent = false;
    std::thread watcher_thread([&] {
        handler.handle_event(change);
        sent = true;
    });
    // Gives the thread time to reach the full channel. If it starts late, sent is still false, so
    // a slow machine cannot make the next check fail.
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(sent);
    EXPECT_TRUE(receiver.try_recv());
    watcher_thread.join();
    EXPECT_EQ(drain(receiver), 1u);
    { auto gone = std::move(receiver); }
    // With the receiver destroyed nobody can make room any more, so the send must give up instead
    // of waiting.
    handler.handle_event(change);  // returns at once
}

// Runs watch_file on a clock that moves when a test advances it, between two channels whose outer
// ends the test keeps. The timers are built from the clock and the runtime, so both are declared
// first and outlive them.
struct Debounce : ::testing::Test {
    runtime::Runtime runtime;
    testing::ManualClock clock;
    testing::ManualTimers timers{clock, runtime};
    std::pair<runtime::Sender<Signal>, runtime::Receiver<Signal>> events = runtime::channel<Signal>(file_events_capacity);
    std::pair<runtime::Sender<Signal>, runtime::Receiver<Signal>> worker = runtime::channel<Signal>(worker_signal_capacity);

    std::optional<runtime::JoinHandle<void>> task;

    // May be called once per test, as it moves the inner channel ends into the task. The member
    // keeps a handle too, so TearDown can stop the task if a test leaves early.
    runtime::JoinHandle<void> start()
    {
        task = runtime.spawn(watch_file(timers, debounce_delay, std::move(events.second), std::move(worker.first)));
        return *task;
    }
    // The task waits on the timers, so it ends before they go.
    void TearDown() override
    {
        if (task && !task->is_finished()) {
            task->abort();
            (void)task->join();
        }
    }
    void report() { ASSERT_TRUE(events.first.blocking_send(Signal{})); }
};

TEST_F(Debounce, TenChangesASecondApartGiveOneSignalTwoSecondsAfterTheLast)
{
    auto task = start();
    for (int i = 0; i < 10; ++i) {
        report();
        timers.advance(1s);
        EXPECT_EQ(drain(worker.second), 0u) << "after change " << i + 1;
    }
    // The last change is already 1 s old here, so 999 ms more make 1.999 s and the next
    // millisecond completes the 2 s.
    timers.advance(999ms);
    EXPECT_EQ(drain(worker.second), 0u);
    timers.advance(1ms);
    EXPECT_EQ(drain(worker.second), 1u);
    timers.advance(10s);
    EXPECT_EQ(drain(worker.second), 0u);
    EXPECT_FALSE(task.is_finished());
}

TEST_F(Debounce, ChangesPileUpInTheWorkersChannelOnlyToItsCapacity)
{
    auto task = start();
    for (std::size_t i = 0; i < worker_signal_capacity + 2; ++i) {
        report();
        timers.advance(2s);
    }
    // The channel is full, the fifth signal waits to be sent and the sixth change is queued.
    for (std::size_t i = 0; i < worker_signal_capacity; ++i)
        EXPECT_TRUE(worker.second.try_recv());
    // The room just made lets the blocked fifth signal through, and waiting for idle makes sure it
    // has been sent. Only then does the task take the sixth change, whose own 2 s start now.
    runtime.wait_idle();
    EXPECT_EQ(drain(worker.second), 1u);
    timers.advance(2s);
    EXPECT_EQ(drain(worker.second), 1u);
}

TEST_F(Debounce, EndsWhenTheReportsEndAfterSignallingWhatCame)
{
    auto task = start();
    report();
    { auto gone = std::move(events.first); }
    // No manual time passes, so the signal cannot come from the 2 s running out: the closed
    // channel ends the wait early and the pending change is still passed on.
    timers.advance(0s);
    EXPECT_TRUE(task.join());
    EXPECT_EQ(drain(worker.second), 1u);
}

TEST_F(Debounce, EndsWhenTheWorkerIsGone)
{
    auto task = start();
    { auto gone = std::move(worker.second); }
    // The task has not noticed the missing worker yet, so the report is accepted; the send after
    // the quiet time fails and ends the task.
    report();
    timers.advance(2s);
    EXPECT_TRUE(task.join());
    EXPECT_TRUE(events.first.is_closed());
}

// The watcher of a real folder, with a marker file: once the marker's event came through, every
// event before it has been handled, so the signals counted are exactly those of the step.
struct RealFolder : ::testing::Test {
    testing::TempDir dir;
    std::filesystem::path db = dir / "vault.kdbx";
    std::pair<runtime::Sender<Signal>, runtime::Receiver<Signal>> events = runtime::channel<Signal>(file_events_capacity);
    std::pair<runtime::UnboundedSender<std::string>, runtime::Receiver<std::string>> markers =
        runtime::unbounded_channel<std::string>();
    int marker_count = 0;
    std::optional<system::FileWatcher> watcher;

    void SetUp() override
    {
        testing::write_file(db, "first");
        WatchHandler handler("vault.kdbx", std::move(events.first));
        auto watching = system::FileWatcher::watch_directory(
            dir.path(), [handler = std::move(handler), marker = std::move(markers.first)](
                            kdbxmill::Result<FsEvent, kdbxmill::IoError> event) mutable {
                // The name is copied out before the event is moved into the handler. The marker is
                // sent after handle_event returns; the other way round, it could be seen before
                // the signals of its step are in the channel.
                std::string name;
                if (event && !event->paths.empty())
                    name = event->paths.front().filename().string();
                handler.handle_event(std::move(event));
                if (name.starts_with("marker-"))
                    (void)marker.send(std::move(name));
            });
        ASSERT_TRUE(watching);
        watcher.emplace(std::move(*watching));
    }

    // The signals the step before it gave.
    std::size_t signals_so_far()
    {
        const std::string marker = "marker-" + std::to_string(++marker_count);
        testing::write_file(dir / marker, "");
        const auto give_up = std::chrono::steady_clock::now() + 5s;
        for (;;) {
            const auto seen = markers.second.try_recv();
            // One marker file can raise several events, so leftovers of earlier markers are
            // skipped until the current name appears.
            if (seen && *seen == marker)
                return drain(events.second);
            if (std::chrono::steady_clock::now() > give_up) {
                ADD_FAILURE() << "the marker was not seen";
                return 0;
            }
            if (!seen)
                std::this_thread::sleep_for(1ms);
        }
    }
};

TEST_F(RealFolder, ChangesOfTheDatabaseFileSignalAndItsNeighboursDoNot)
{
    ASSERT_EQ(signals_so_far(), 0u);
    // The temporary stream closes at the end of the statement, so the append can raise a content
    // event and a close event; hence at least one signal, not exactly one.
    std::ofstream(db, std::ios::app) << "second";
    EXPECT_GE(signals_so_far(), 1u);

    { std::ifstream reading(db); std::string text; reading >> text; }
    EXPECT_EQ(signals_so_far(), 0u) << "opened and closed without a write";

    testing::write_file(dir / ".tmpAb12cD", "new");
    testing::write_file(dir / "vault.kdbx.lock-twk", "");
    testing::write_file(dir / "vault.backup-20240101T000000.000Z.kdbx", "old");
    EXPECT_EQ(signals_so_far(), 0u) << "other files of the folder";

    std::filesystem::rename(dir / ".tmpAb12cD", db);
    EXPECT_EQ(signals_so_far(), 1u) << "a temporary file renamed onto the database";

    std::filesystem::rename(db, dir / "moved.kdbx");
    EXPECT_EQ(signals_so_far(), 1u) << "renamed away";
    std::filesystem::rename(dir / "moved.kdbx", db);
    EXPECT_EQ(signals_so_far(), 1u) << "renamed back";

    std::filesystem::remove(db);
    EXPECT_EQ(signals_so_far(), 1u) << "deleted";
}

TEST_F(RealFolder, DroppingTheWatcherClosesTheEventsChannel)
{
    // The callback owns the only sender of the events channel, so destroying the watcher closes
    // it.
    watcher.reset();
    const auto give_up = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < give_up) {
        auto next = events.second.try_recv();
        if (!next && next.error() == runtime::TryRecvError::Closed)
            return;
        std::this_thread::sleep_for(1ms);
    }
    FAIL() << "the events channel stayed open";
}

// The whole chain on real timers: a save gives the worker one signal after a short debounce.
TEST_F(RealFolder, ASaveReachesTheWorkerOnceAfterTheQuietTime)
{
    runtime::Runtime runtime;
    auto [worker_sender, worker] = runtime::channel<Signal>(worker_signal_capacity);
    auto task = runtime.spawn(watch_file(runtime.timers(), 50ms, std::move(events.second), std::move(worker_sender)));
    // Taken before the write, so it is no later than the last event and the full quiet time must
    // lie between it and the signal.
    const auto saved = std::chrono::steady_clock::now();
    testing::write_file(db, "saved");
    ASSERT_TRUE(worker.blocking_recv());
    EXPECT_GE(std::chrono::steady_clock::now() - saved, 50ms);
    std::this_thread::sleep_for(150ms);
    EXPECT_FALSE(worker.try_recv()) << "one save, one signal";
    // Must come before the join: the task ends when its events channel closes, and the watcher
    // holds the sender.
    watcher.reset();
    EXPECT_TRUE(task.join());
}

}  // namespace
}  // namespace tarnwick::sync
