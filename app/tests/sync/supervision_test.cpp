/*
 * Runs supervise_sync and stop_sync_workers against a test app and looks into the worker set to
 * see which workers run, which starts failed and which were replaced. A supervision compares the
 * configuration with the set: it starts a worker for a database with a remote, records a failed
 * start when the password is missing, and replaces or stops workers whose spec changed. The tests
 * keep a copy of a worker's control sender, because its closing shows that this worker has ended.
 * The last tests cover the stop at exit and its time limit.
 */
#include "sync/supervisor.hpp"

#include <algorithm>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "state/worker_registry.hpp"
#include "support/sync_app.hpp"

namespace tarnwick::app {
namespace {

using testing::SyncApp;

constexpr std::string_view nobody_listens = "https://127.0.0.1:9/";

// Passing nullopt as user builds an entry that has an address but no user name, which supervision
// passes over.
config::DatabaseEntry remote(const std::filesystem::path& path, std::optional<std::string> user = "u")
{
    return config::DatabaseEntry{.path = path,
                                 .remote_url = std::string(nobody_listens) + path.filename().string(),
                                 .username = std::move(user)};
}

class Supervision : public ::testing::Test {
protected:
    Supervision()
    {
        config.settings.poll_interval_secs = 0;  // no pass of its own: the statuses stay put
    }

    std::filesystem::path db(std::string_view name) const { return app.dir / std::string(name); }
    // The entry must have both a user name and an address, since both are dereferenced to form the
    // keyring account. Call it before supervise_sync, which looks the password up when it starts a
    // worker.
    void give_password(const config::DatabaseEntry& entry)
    {
        ASSERT_TRUE(app.memory_keyring()->store(keyring_account(*entry.username, *entry.remote_url),
                                                kdbxmill::SecretText("pw")));
    }
    // Copies the spec out of the set, so the result stays valid when a later supervision replaces
    // the record. Empty means that no worker is running under this path, which includes a start
    // that failed.
    std::optional<WorkerSpec> spec_of(const std::filesystem::path& path)
    {
        return app.state().sync_workers.with([&](WorkerSet& set) -> std::optional<WorkerSpec> {
            const auto found = set.workers.find(path);
            if (found == set.workers.end())
                return std::nullopt;
            return found->second.spec;
        });
    }
    // The copied sender outlives the record in the set. That lets a test ask is_closed() about a
    // worker that has already been removed.
    std::optional<runtime::UnboundedSender<sync::SyncControl>> control_of(const std::filesystem::path& path)
    {
        return app.state().sync_workers.with(
            [&](WorkerSet& set) -> std::optional<runtime::UnboundedSender<sync::SyncControl>> {
                const auto found = set.workers.find(path);
                if (found == set.workers.end())
                    return std::nullopt;
                return found->second.control;
            });
    }

    SyncApp app;
    config::Config config;
};

TEST_F(Supervision, EveryDatabaseWithARemoteGetsAWorkerAndAMissingPasswordAnErrorStatus)
{
    const auto a = remote(db("a.kdbx"));
    const auto b = remote(db("b.kdbx"));
    give_password(a);
    // Only a and b have both an address and a user name. The entry c lacks the user and d lacks
    // the address, so neither gets a worker nor an error row, and two rows remain.
    config.database = {a, b, remote(db("c.kdbx"), std::nullopt),
                       config::DatabaseEntry{.path = db("d.kdbx"), .username = "u"}};
    supervise_sync(app.app, config);

    EXPECT_TRUE(spec_of(a.path));
    // The snapshot lists running workers and failed starts together: a comes from the workers and
    // b from the failed starts.
    const auto rows = snapshot_workers(app.state().sync_workers);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].first, a.path);
    EXPECT_EQ(rows[0].second, sync::SyncStatus(sync::SyncStatus::Idle{}));
    EXPECT_EQ(rows[1].first, b.path);
    const std::string message =
        "no password for u at " + *b.remote_url + ": " + std::string(keyring_not_found_text);
    EXPECT_EQ(rows[1].second, sync::SyncStatus(sync::SyncStatus::Error{message}));
    const auto events = app.status_events();
    // The path and message are pasted in without escaping, so this comparison holds only while
    // neither contains a character that JSON must escape.
    const std::string failed_event =
        R"({"path":")" + b.path.string() + R"(","state":"error","message":")" + message + R"("})";
    EXPECT_NE(std::find(events.begin(), events.end(), failed_event), events.end());
    ASSERT_FALSE(app.trays().empty());

    // The next supervision tries again, and succeeds once the password is there.
    give_password(b);
    supervise_sync(app.app, config);
    EXPECT_TRUE(spec_of(b.path));
    // A start that succeeds must also remove the old failure, or the snapshot would keep an error
    // for a database that now syncs.
    EXPECT_TRUE(app.state().sync_workers.with([](WorkerSet& set) { return set.failed.empty(); }));
}

TEST_F(Supervision, TheFirstEntryOfAPathCountsAndTheSameWorkerAnswersEveryFormOfThePath)
{
    auto first = remote(db("a.kdbx"));
    auto second = first;
    second.username = "other";
    give_password(first);
    // Both entries name the same path and differ only in the user, so the spec's user name tells
    // which of them was used.
    config.database = {first, second};
    supervise_sync(app.app, config);
    ASSERT_TRUE(spec_of(first.path));
    EXPECT_EQ(spec_of(first.path)->username, "u");
    // The forms are the plain path, one with a trailing slash and one with a doubled slash. All
    // three must find the one worker stored under the plain path.
    for (const std::filesystem::path& form :
         {first.path, std::filesystem::path(first.path.string() + "/"),
          std::filesystem::path(app.dir.path().string() + "//a.kdbx")})
        EXPECT_TRUE(send_to_worker(app.state().sync_workers, form, sync::SyncControl::local_change())) << form;
    EXPECT_FALSE(send_to_worker(app.state().sync_workers, db("b.kdbx"), sync::SyncControl::local_change()));
    EXPECT_FALSE(sync_status_of(app.state().sync_workers, db("b.kdbx")));
}

TEST_F(Supervision, OnlyTheSyncSettingsAndTheRemoteRestartAWorker)
{
    const auto a = remote(db("a.kdbx"));
    give_password(a);
    config.database = {a};
    supervise_sync(app.app, config);
    auto before = control_of(a.path);
    ASSERT_TRUE(before);

    config.settings.lock_after_secs += 1;
    supervise_sync(app.app, config);
    // An open channel means that the receiver inside the first worker still exists, so the worker
    // was kept and not restarted with an equal spec.
    EXPECT_FALSE(before->is_closed()) << "another setting keeps the worker";

    // The number of backups is part of the worker's spec, so changing it needs a new worker. The
    // old channel is already closed when supervise_sync returns, so the old worker does not run on
    // beside the new one.
    config.settings.backups_to_keep += 1;
    supervise_sync(app.app, config);
    EXPECT_TRUE(before->is_closed()) << "the stopped worker was joined";
    EXPECT_EQ(spec_of(a.path)->backups_to_keep, config.settings.backups_to_keep);

    // The sender has to be fetched again: the earlier one belongs to the worker that was just
    // replaced and is closed already, so checking it would prove nothing.
    before = control_of(a.path);
    config.database[0].remote_url.reset();
    supervise_sync(app.app, config);
    EXPECT_TRUE(before->is_closed());
    EXPECT_FALSE(spec_of(a.path));
    EXPECT_TRUE(snapshot_workers(app.state().sync_workers).empty());
}

TEST_F(Supervision, TheFirstSupervisionStartsTheSharedChannelsEvenWithNothingToSync)
{
    supervise_sync(app.app, config);
    // With no database configured the set still gets its wake and reports channels, so they do not
    // depend on a first worker being started.
    app.state().sync_workers.with([](WorkerSet& set) {
        EXPECT_TRUE(set.wake);
        EXPECT_TRUE(set.reports);
    });
}

TEST_F(Supervision, AWorkerThatEndedAnswersNoMoreMessages)
{
    const auto a = remote(db("a.kdbx"));
    give_password(a);
    config.database = {a};
    supervise_sync(app.app, config);
    ASSERT_TRUE(control_of(a.path)->send(sync::SyncControl::stop()));
    // The handle is copied out so that the wait below does not have to go through the worker set
    // on each round.
    const runtime::JoinHandle<void> task =
        app.state().sync_workers.with([&](WorkerSet& set) { return set.workers.at(a.path).task; });
    // Waits for at most 500 rounds of 10 ms, about five seconds, because the worker handles the
    // stop message on its own task.
    for (int i = 0; i < 500 && !task.is_finished(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(task.is_finished());
    // The worker ended by itself and not through the supervisor, so sending must notice the
    // finished worker and answer false instead of reporting a message that nobody will read.
    EXPECT_FALSE(send_to_worker(app.state().sync_workers, a.path, sync::SyncControl::sync_now()));
}

TEST_F(Supervision, StopAtExitEmptiesTheSetAndASecondStopReturnsAtOnce)
{
    const auto a = remote(db("a.kdbx"));
    give_password(a);
    // The second entry has no password, so the set holds one worker and one failed start before
    // the stop.
    config.database = {a, remote(db("b.kdbx"))};
    supervise_sync(app.app, config);
    const auto control = control_of(a.path);
    stop_sync_workers(app.app);
    EXPECT_TRUE(app.state().quitting.load());
    EXPECT_TRUE(control->is_closed());
    app.state().sync_workers.with([](WorkerSet& set) {
        EXPECT_TRUE(set.workers.empty());
        EXPECT_FALSE(set.reports);
        EXPECT_EQ(set.failed.size(), 1u) << "failed starts stay for the tray";
    });
    // The second call finds no workers left to wait for. The limit of one second tells this apart
    // from a call that waits out the stop limit again.
    const auto started = std::chrono::steady_clock::now();
    stop_sync_workers(app.app);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
    // rfind with position 0 is a prefix test. The tray must still have a normal tooltip after the
    // workers are gone.
    EXPECT_EQ(app.trays().back().tooltip.rfind("Tarnwick: ", 0), 0u);
}

// A worker that never reads its messages.
runtime::Task<void> deaf_worker(runtime::Receiver<runtime::Signal> never)
{
    (void)co_await never.recv();
}

TEST_F(Supervision, AWorkerThatIgnoresStopHoldsTheExitForTenSecondsAtMost)
{
    // The receiver is bound to a name so that it lives until the test ends. The control channel
    // therefore stays open, and a stop message can be sent but is never read.
    auto [control, unused] = runtime::unbounded_channel<sync::SyncControl>();
    auto [writer, reader] = runtime::status_cell<sync::SyncStatus>(sync::SyncStatus::Idle{});
    // keep_open holds the sending side alive. Without it recv() would return on the closed
    // channel, the task would end at once, and there would be nothing to wait for.
    auto [keep_open, never] = runtime::channel<runtime::Signal>(1);
    auto task = app.runtime.spawn(deaf_worker(std::move(never)));
    app.state().sync_workers.with([&](WorkerSet& set) {
        // The record is put into the set by hand with an empty spec, since the supervisor starts
        // only real workers.
        set.workers.emplace(db("a.kdbx"), SyncWorkerRecord{{}, control, reader, task});
    });
    const auto started = std::chrono::steady_clock::now();
    stop_sync_workers(app.app);
    const auto waited = std::chrono::steady_clock::now() - started;
    // The lower bound leaves 100 ms of slack below ten seconds for timer differences, and the
    // upper bound two seconds above it for a slow machine.
    EXPECT_GE(waited, std::chrono::milliseconds(9900));
    EXPECT_LT(waited, std::chrono::seconds(12));
    task.abort();
}

}  // namespace
}  // namespace tarnwick::app
