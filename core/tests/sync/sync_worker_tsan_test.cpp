// The sync worker on the manual timers: when its passes run (poll, watcher, the local-change
// delay, resume, the user), what it publishes and tells, the pause switch, and how it ends. The
// passes are real ones against the scripted server, on the runtime's blocking pool.

#include "sync/sync_worker.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <ostream>
#include <vector>

#include "support/fake_sync_host.hpp"
#include "support/manual_timers.hpp"
#include "support/scripted_server.hpp"
#include "support/sync_fixture.hpp"
#include "store/digest.hpp"
#include "sync/file_watch.hpp"
#include "sync/state_file.hpp"

namespace tarnwick::sync {

// Statuses and notifications in test failures by their wire form.
void PrintTo(const SyncStatus& status, std::ostream* out) { *out << status_text(status); }
// Prints a note as "title": "body", both parts in quotes. GoogleTest finds these overloads by
// argument-dependent lookup, so they have to stand in the namespace of the types, outside the
// unnamed one.
void PrintTo(const SyncNotification& note, std::ostream* out) { *out << '"' << note.title << "\": \"" << note.body << '"'; }

namespace {

using namespace std::chrono_literals;
using runtime::Signal;
using testing::ScriptedResponse;

// What the scripted server holds.
enum class Remote {
    Empty,     // no file: a pass without a local file does nothing
    Failing,   // every request fails with 500
    Diverged,  // a file "theirs" of version "v2", other than the local one
};

// Compared as a whole with what the worker sent, so the title and the body have to match to the
// letter.
const SyncNotification conflict_notification{
    "Sync conflict", "Both copies changed and could not be merged. Choose a side in the sync panel."};

// Runs one real worker per test. A test sets what the server answers, starts the worker, triggers
// it through a channel or the manual clock, lets the runtime go idle, and then reads counts,
// statuses and notes. The member order matters: the server's threads use the mutex, the condition
// variable and the plain fields, so these are declared first and outlive the server.
struct Worker : ::testing::Test {
    // Shared with the server's threads.
    std::mutex mutex;
    // Serves both directions: a request arriving wakes await_heads, and a change of the gate wakes
    // the requests parked in respond. Hence notify_all, with each waiter checking its own
    // condition.
    std::condition_variable requested;
    Remote remote = Remote::Empty;
    bool gated = false;  // requests wait until the test opens the gate
    std::size_t heads = 0;
    // One entry per request, not per pass: the status the worker showed when the request arrived.
    std::vector<SyncStatus> status_during_requests;
    // Empty until start has a worker to read from, so a request that arrives before then is
    // counted but leaves no status.
    std::optional<runtime::StatusReader<SyncStatus>> observer;

    testing::SyncFiles files;
    testing::ScriptedServer server{[this](const testing::RecordedRequest& request) { return respond(request); }};
    std::shared_ptr<const Client> client =
        testing::client_for(server.url("/dav/Passwords.kdbx"), files.database(), files.state_file(), 3);
    std::shared_ptr<testing::FakeSyncHost> host = std::make_shared<testing::FakeSyncHost>();
    runtime::Runtime runtime{2};
    testing::ManualTimers timers{files.clock, runtime};

    // The test keeps the sending end and start moves the receiving end into the worker. The same
    // holds for resume; for notes it is the other way round, as the worker is the one that sends.
    std::pair<runtime::Sender<Signal>, runtime::Receiver<Signal>> signals = runtime::channel<Signal>(worker_signal_capacity);
    std::pair<runtime::BroadcastSender<Signal>, runtime::BroadcastReceiver<Signal>> resume = runtime::broadcast<Signal>(1);
    std::pair<runtime::UnboundedSender<SyncNotification>, runtime::Receiver<SyncNotification>> notes =
        runtime::unbounded_channel<SyncNotification>();
    std::optional<SyncWorker> worker;

    // Runs on the server's threads. It counts and records before it waits at the gate, so a test
    // can see that a pass has begun while its request is still unanswered.
    ScriptedResponse respond(const testing::RecordedRequest& request)
    {
        std::unique_lock lock(mutex);
        if (request.method == "HEAD")
            ++heads;
        if (observer)
            status_during_requests.push_back(observer->get());
        requested.notify_all();
        // Waiting releases the mutex, which lets the test take it to change the gate or the
        // remote. The remote is read only after the gate opens, so the answer follows its value at
        // that moment.
        requested.wait(lock, [&] { return !gated; });
        switch (remote) {
        case Remote::Empty: return ScriptedResponse{.status = 404, .reason = "Not Found"};
        case Remote::Failing: return ScriptedResponse{.status = 500, .reason = "Internal Server Error"};
        case Remote::Diverged: break;
        }
        // A HEAD gets the same ETag as a GET but an empty body.
        return ScriptedResponse{.headers = {{"ETag", "\"v2\""}}, .body = request.method == "GET" ? "theirs" : ""};
    }

    // Call it once per test, since it moves the channel ends out of the fixture. The tests hold
    // the other ends and use them to drive the worker.
    void start(std::optional<std::chrono::nanoseconds> poll_interval, SyncStatus initial = SyncStatus::Idle{})
    {
        // The local-change delay is not named here, so it keeps the default of WorkerInputs, which
        // the tests below take to be two seconds.
        WorkerInputs inputs{
            .watcher = std::nullopt,
            .watcher_signals = std::move(signals.second),
            .poll_interval = poll_interval,
            .client = client,
            .host = host,
            .resume = std::move(resume.second),
            .notifications = std::move(notes.first),
        };
        worker.emplace(start_sync_worker({runtime, timers, files.seams()}, std::move(inputs), std::move(initial)));
        {
            // The worker may already be in its first pass, with a server thread looking at the
            // observer, so it is set under the mutex.
            const std::lock_guard lock(mutex);
            observer.emplace(worker->status);
        }
        // With a poll interval the first pass is due at once; it is over when start returns,
        // unless the gate is closed.
        runtime.wait_idle();
    }

    // The worker waits on the timers, so it ends before they go.
    void TearDown() override
    {
        // A test that failed early may have left the gate closed. It is opened first, so that no
        // request stays parked while the worker is being joined.
        set_gate(false);
        if (worker && !ended) {
            worker->task.abort();
            (void)worker->task.join();
        }
    }
    // Waits for the worker to end by itself; whether it ended without failing.
    bool worker_ends()
    {
        // Set before the join, so that TearDown does not abort and join a second time a task
        // already joined here.
        ended = true;
        return worker->task.join().has_value();
    }
    bool ended = false;

    void set_remote(Remote to)
    {
        const std::lock_guard lock(mutex);
        remote = to;
    }
    void set_gate(bool closed)
    {
        const std::lock_guard lock(mutex);
        gated = closed;
        requested.notify_all();
    }
    // Blocks until the server saw this many HEAD requests in all (each pass begins with one).
    void await_heads(std::size_t count)
    {
        // Waits in real time, up to ten seconds, and not for an idle runtime, so it can be used
        // while the gate holds a pass. A timeout fails the test but returns only from this helper.
        std::unique_lock lock(mutex);
        ASSERT_TRUE(requested.wait_for(lock, 10s, [&] { return heads >= count; })) << "no pass came";
    }
    // Counts passes by their HEAD requests. It waits for idle before it takes the mutex, because a
    // running pass needs respond, and respond needs the mutex.
    std::size_t passes()
    {
        runtime.wait_idle();
        const std::lock_guard lock(mutex);
        return heads;
    }
    std::vector<SyncStatus> during_requests()
    {
        const std::lock_guard lock(mutex);
        return status_during_requests;
    }

    // Returns once the worker has dealt with the message, including a pass it started. Do not use
    // it with the gate closed: the pass could not finish, so those tests send on the channel
    // directly.
    void send(SyncControl message)
    {
        ASSERT_TRUE(worker->control.send(message));
        runtime.wait_idle();
    }
    void file_changed()
    {
        ASSERT_TRUE(signals.first.try_send(Signal{}));
        runtime.wait_idle();
    }
    void woke()
    {
        // The send answers how many receivers it reached; the worker is the only one.
        ASSERT_EQ(resume.first.send(Signal{}), 1u);
        runtime.wait_idle();
    }
    // Empties the channel, so each call gives only the notes sent since the call before. An empty
    // answer means nothing new, not that nothing was ever told.
    std::vector<SyncNotification> told()
    {
        std::vector<SyncNotification> all;
        while (auto next = notes.second.try_recv())
            all.push_back(std::move(*next));
        return all;
    }
    SyncStatus status() const { return worker->status.get(); }
    // The version stands at 0 for the initial status and grows by one with each publish, equal
    // statuses included.
    std::uint64_t publishes() const { return worker->status.version(); }

    // The one text of a failing server: the note's body, the error status and the message in the
    // state file are all compared with it.
    SyncNotification failed() const
    {
        return {"Sync failed", "webdav: 500 Internal Server Error for " + server.url("/dav/Passwords.kdbx")};
    }
    SyncStatus failed_status() const { return SyncStatus::Error{failed().body}; }
};

TEST(SyncControlMessage, KindAndArgumentBytes)
{
    struct Case {
        SyncControl message;
        std::uint8_t kind;
        std::uint8_t argument;
    };
    // The argument is 1 only for pausing and for choosing Theirs; messages without an argument
    // carry 0.
    const std::vector<Case> cases = {
        {SyncControl::local_change(), 0, 0}, {SyncControl::sync_now(), 1, 0},
        {SyncControl::pause(true), 2, 1},    {SyncControl::pause(false), 2, 0},
        {SyncControl::resolve(Resolution::Mine), 3, 0}, {SyncControl::resolve(Resolution::Theirs), 3, 1},
        {SyncControl::stop(), 4, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(static_cast<std::uint8_t>(c.message.kind()), c.kind);
        // Cast to int because a stream would print a std::uint8_t as a character.
        EXPECT_EQ(c.message.argument(), c.argument) << "kind " << int(c.kind);
    }
}

TEST_F(Worker, APollIntervalRunsAPassAtOnceAndThenOncePerPeriod)
{
    // The ticks fall at 0s, 300s and 600s after the start, and the checks at 299s and 300s pin the
    // second one to its edge.
    start(300s);
    EXPECT_EQ(passes(), 1u);
    EXPECT_EQ(status(), SyncStatus(SyncStatus::Idle{}));
    timers.advance(299s);
    EXPECT_EQ(passes(), 1u);
    timers.advance(1s);
    EXPECT_EQ(passes(), 2u);
    timers.advance(300s);
    EXPECT_EQ(passes(), 3u);
}

TEST_F(Worker, WithoutAPollIntervalNothingRunsUntilAnotherSourceFires)
{
    start(std::nullopt);
    timers.advance(3600s);
    EXPECT_EQ(passes(), 0u);
    file_changed();
    EXPECT_EQ(passes(), 1u);
}

TEST_F(Worker, APollIntervalOfZeroIsNone)
{
    // Zero must not be taken as a period that has always just run out; it switches polling off,
    // and not even the first pass runs.
    start(0s);
    timers.advance(3600s);
    EXPECT_EQ(passes(), 0u);
}

TEST_F(Worker, SavesLessThanTheDelayApartGiveOnePassTheDelayAfterTheLast)
{
    start(std::nullopt);
    // The saves come at 0s, 1s and 2s, and each starts the two-second delay afresh. The loop
    // leaves the clock at 3s, so the pass is not yet there at 3.999s and runs at 4s, two seconds
    // after the last save.
    for (int save = 0; save < 3; ++save) {
        send(SyncControl::local_change());
        timers.advance(1s);
        EXPECT_EQ(passes(), 0u) << "after save " << save + 1;
    }
    timers.advance(999ms);
    EXPECT_EQ(passes(), 0u);
    timers.advance(1ms);
    EXPECT_EQ(passes(), 1u);
    // The delay fires once; without another save no further pass follows.
    timers.advance(60s);
    EXPECT_EQ(passes(), 1u);
}

TEST_F(Worker, EveryPassPublishesSyncingAndThenItsStatus)
{
    set_remote(Remote::Failing);
    start(std::nullopt);
    file_changed();
    // A single entry: the failed HEAD ended the pass, so no second request was made.
    EXPECT_EQ(during_requests(), std::vector<SyncStatus>{SyncStatus::Syncing{}});
    EXPECT_EQ(status(), failed_status());
    // Two publishes for one pass, Syncing and then the error.
    EXPECT_EQ(publishes(), 2u);
    EXPECT_EQ(load_sync_state(files.state_file()).value().last_error->message, failed().body);
}

TEST_F(Worker, FailuresAreToldOncePerSeriesWhichAnOutcomeOrAnUnavailableVaultEnds)
{
    // The local file makes the server's different copy something to merge, which is what leads to
    // the deferral further down.
    testing::write_file(files.database(), "mine");
    set_remote(Remote::Failing);
    start(std::nullopt);
    for (int pass = 0; pass < 3; ++pass)
        file_changed();
    // Three failed passes, one note: only the first failure of a series is told.
    EXPECT_EQ(told(), std::vector{failed()});
    send(SyncControl::sync_now());
    EXPECT_EQ(told(), std::vector<SyncNotification>{}) << "a sync now of the same series";

    // A server copy with no vault open to merge it into: deferred, and the series ends silently.
    set_remote(Remote::Diverged);
    file_changed();
    EXPECT_EQ(status(), SyncStatus(SyncStatus::Deferred{}));
    set_remote(Remote::Failing);
    file_changed();
    file_changed();
    EXPECT_EQ(told(), std::vector{failed()});

    // A pass that did nothing ends the series too.
    std::filesystem::remove(files.database());
    // The local file is gone as well, so a server without a file leaves nothing to upload and the
    // pass is a NoOp.
    set_remote(Remote::Empty);
    file_changed();
    EXPECT_EQ(status(), SyncStatus(SyncStatus::Idle{}));
    set_remote(Remote::Failing);
    file_changed();
    EXPECT_EQ(told(), std::vector{failed()});
    // Three failures, the sync now, the deferred pass, two failures, the pass that did nothing and
    // the last failure: 3 + 1 + 1 + 2 + 1 + 1 = 9.
    EXPECT_EQ(passes(), 9u);
}

TEST_F(Worker, FailuresAfterAResumeShowButAreNotTold)
{
    set_remote(Remote::Failing);
    start(std::nullopt);
    woke();
    EXPECT_EQ(passes(), 1u);
    EXPECT_EQ(status(), failed_status());
    EXPECT_EQ(told(), std::vector<SyncNotification>{});
    // The series was not marked told, so the next automatic failure is.
    file_changed();
    EXPECT_EQ(told(), std::vector{failed()});
}

TEST_F(Worker, EveryConflictDetectedIsToldAndAPendingOneIsNot)
{
    testing::write_file(files.database(), "mine");
    // The recorded sync matches the local file but names version "v1", while the server offers
    // "v2". So only the server's side has changed, and it is the failing key that turns this into
    // a conflict.
    SyncState synced;
    synced.last_sync = SyncRecord{"\"v1\"", store::sha256_hex(testing::bytes_of("mine")), "20250101T000000.000Z"};
    ASSERT_TRUE(save_sync_state(files.state_file(), synced));
    host->vault_digest = store::sha256_hex(testing::bytes_of("mine"));
    host->opens = [](auto) { return false; };  // the server's copy has another master key
    set_remote(Remote::Diverged);
    start(std::nullopt);

    file_changed();
    EXPECT_EQ(told(), std::vector{conflict_notification});
    ASSERT_EQ(status().tag(), SyncStatus::Tag::Conflict);
    EXPECT_TRUE(status().get<SyncStatus::Conflict>()->rekeyed);
    // The second pass finds the conflict recorded in the state file and leaves it pending, so the
    // status stays and no note is sent.
    file_changed();
    EXPECT_EQ(status().tag(), SyncStatus::Tag::Conflict);
    EXPECT_EQ(told(), std::vector<SyncNotification>{}) << "the conflict waits";

    // Settled behind the worker's back; the next pass finds a new one.
    ASSERT_TRUE(save_sync_state(files.state_file(), synced));
    timers.advance(1s);
    send(SyncControl::sync_now());
    EXPECT_EQ(told(), std::vector{conflict_notification});
}

TEST_F(Worker, PausingTwicePublishesOnceAndResumingPublishesTheStatusWithoutAPass)
{
    // A record in the initial status lets the test tell this status, restored after the pause,
    // from a plain empty Idle.
    const SyncStatus last_synced = SyncStatus::Idle{SyncRecord{"\"v1\"", "ab", "20250101T000000.000Z"}};
    start(std::nullopt, last_synced);
    send(SyncControl::pause(true));
    send(SyncControl::pause(true));
    EXPECT_EQ(publishes(), 1u);
    EXPECT_EQ(status(), SyncStatus(SyncStatus::Paused{}));
    send(SyncControl::pause(false));
    send(SyncControl::pause(false));
    // One publish for the first pause and one for the first resume; the repeated messages change
    // nothing and publish nothing.
    EXPECT_EQ(publishes(), 2u);
    EXPECT_EQ(status(), last_synced);
    EXPECT_EQ(passes(), 0u);
}

TEST_F(Worker, WhilePausedOnlyTheUsersPassesRun)
{
    start(300s);
    ASSERT_EQ(passes(), 1u);
    send(SyncControl::pause(true));
    const std::uint64_t paused_at = publishes();

    // Each source that starts a pass by itself is tried in turn: the poll, the watcher, a save
    // with its full delay, and a wake.
    timers.advance(300s);  // a poll tick, and the minute's re-publish on the way
    file_changed();
    send(SyncControl::local_change());
    timers.advance(2s);
    woke();
    EXPECT_EQ(passes(), 1u);
    // 302 seconds pass while paused, which holds five full minutes. The triggers held back add no
    // publish of their own.
    EXPECT_EQ(publishes(), paused_at + 5) << "five minutes of re-publishing";
    EXPECT_EQ(status(), SyncStatus(SyncStatus::Paused{}));

    set_remote(Remote::Failing);
    send(SyncControl::sync_now());
    EXPECT_EQ(passes(), 2u);
    // Only the last entry is checked, because the first pass may have made its request before the
    // observer was set.
    EXPECT_EQ(during_requests().back(), SyncStatus(SyncStatus::Syncing{}));
    EXPECT_EQ(status(), SyncStatus(SyncStatus::Paused{}));
    EXPECT_EQ(told(), std::vector{failed()});

    // A resolution runs too; with no conflict recorded it settles nothing.
    const std::uint64_t before_resolve = publishes();
    send(SyncControl::resolve(Resolution::Theirs));
    EXPECT_EQ(publishes(), before_resolve + 2) << "syncing, then paused";
    EXPECT_EQ(status(), SyncStatus(SyncStatus::Paused{}));

    // While paused the worker still keeps the status of the latest pass underneath. Resuming shows
    // that one, not the status from before the pause.
    send(SyncControl::pause(false));
    EXPECT_EQ(status(), SyncStatus(SyncStatus::Idle{})) << "the resolution's status, which cleared the error";
    // The clock stands at 302s, so this reaches the tick at 600s and no other. Three passes in all
    // also show that the resolution sent no HEAD and that the triggers held back were not made up
    // for.
    timers.advance(300s);
    EXPECT_EQ(passes(), 3u) << "polling again";
}

TEST_F(Worker, TheStatusIsPublishedAgainEveryMinute)
{
    start(std::nullopt);
    timers.advance(59s);
    EXPECT_EQ(publishes(), 0u);
    timers.advance(1s);
    EXPECT_EQ(publishes(), 1u);
    EXPECT_EQ(status(), SyncStatus(SyncStatus::Idle{}));
    // The clock goes from 60s to 180s, past the marks at 120s and 180s, so two more publishes join
    // the first.
    timers.advance(120s);
    EXPECT_EQ(publishes(), 3u);
}

TEST_F(Worker, WhatArrivesDuringAPassWaitsAndAStopEndsTheWorkerAfterIt)
{
    set_remote(Remote::Failing);
    start(std::nullopt);
    set_gate(true);
    // Sent on the channel itself, since the pass stays parked at the gate and the send helper
    // would wait for it to finish.
    ASSERT_TRUE(worker->control.send(SyncControl::sync_now()));
    await_heads(1);
    ASSERT_TRUE(worker->control.send(SyncControl::sync_now()));
    ASSERT_TRUE(worker->control.send(SyncControl::stop()));
    set_gate(false);
    ASSERT_TRUE(worker_ends());
    // Messages are taken in the order they were sent, so the stop cannot overtake the sync now
    // queued before it.
    EXPECT_EQ(passes(), 2u) << "the sync now sent during the pass ran before the stop";
    EXPECT_EQ(status(), failed_status());
    // Two passes with two publishes each, Syncing and the error; the stop adds none.
    EXPECT_EQ(publishes(), 4u);
}

TEST_F(Worker, WakesMissedDuringAPassGiveTwoAfterResumePasses)
{
    start(std::nullopt);
    set_gate(true);
    ASSERT_TRUE(signals.first.try_send(Signal{}));
    await_heads(1);
    // The broadcast channel holds one signal, so of three wakes sent during the pass two are lost.
    // The receiver first learns that it missed some and then gets the last one, and each of these
    // starts a pass. With the watcher's pass that makes three.
    resume.first.send(Signal{});
    resume.first.send(Signal{});
    resume.first.send(Signal{});
    set_gate(false);
    EXPECT_EQ(passes(), 3u) << "one told it missed some, one for the wake kept";
}

TEST_F(Worker, AClosedResumeChannelIsNoLongerHeardAndTheWorkerGoesOn)
{
    start(std::nullopt);
    { auto gone = std::move(resume.first); }
    // The sender was destroyed at the end of the block above, which closed the channel. A minute
    // passes to show that the worker neither ends nor fails over it.
    timers.advance(60s);
    EXPECT_FALSE(worker->task.is_finished());
    file_changed();
    EXPECT_EQ(passes(), 1u);
}

TEST_F(Worker, AClosedWatcherChannelPublishesTheErrorAndEndsTheWorker)
{
    start(std::nullopt);
    { auto gone = std::move(signals.first); }
    ASSERT_TRUE(worker_ends());
    EXPECT_EQ(status(), SyncStatus(SyncStatus::Error{"the file watcher stopped"}));
    // Closed rather than Empty shows two things: the sender is gone, and no note was left in the
    // queue, so the watcher's error is published as a status but not told.
    EXPECT_TRUE(notes.second.try_recv().error() == runtime::TryRecvError::Closed) << "the worker let go of its sender";
}

TEST_F(Worker, AStopOrAClosedControlChannelEndsTheWorkerPublishingNothing)
{
    start(std::nullopt);
    send(SyncControl::stop());
    ASSERT_TRUE(worker_ends());
    EXPECT_EQ(publishes(), 0u);
    // The worker's inputs are released when it ends, so the test's sender sees its channel closed.
    EXPECT_TRUE(signals.first.is_closed()) << "the worker let go of its receiver";
}

TEST_F(Worker, AClosedControlChannelEndsTheWorker)
{
    start(std::nullopt);
    { auto gone = std::move(worker->control); }
    // Losing the control sender ends the worker just as a stop does, with no error status. The
    // control is moved from here, so nothing more can be sent through it.
    ASSERT_TRUE(worker_ends());
    EXPECT_EQ(publishes(), 0u);
}

}  // namespace
}  // namespace tarnwick::sync
