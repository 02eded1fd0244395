// The sync worker end to end, on real time: a database file watched by inotify, its open vault,
// and Apache mod_dav over HTTPS. A change saved by the vault reaches the server one pass after
// the local-change delay.

#include "sync/sync_worker.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "support/apache_server.hpp"
#include "support/byte_text.hpp"
#include "support/sync_computer.hpp"
#include "support/vault_files.hpp"
#include "support/webdav_clients.hpp"
#include "store/digest.hpp"
#include "sync/file_watch.hpp"
#include "system/file_ops.hpp"

namespace tarnwick::sync {
namespace {

using namespace std::chrono_literals;
using runtime::Signal;
using Clock = std::chrono::steady_clock;
using testing::text_of_bytes;

class WorkerOnApache : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        apache = std::make_unique<testing::ApacheServer>(std::vector<testing::ApacheUser>{{"anna", "secret"}});
    }
    static void TearDownTestSuite() { apache.reset(); }

    void SetUp() override
    {
        testing::write_database(computer.database(), testing::small_database("Mail"));
        computer.open();

        auto [events_sender, events_receiver] = runtime::channel<Signal>(file_events_capacity);
        auto [signal_sender, signal_receiver] = runtime::channel<Signal>(worker_signal_capacity);
        auto watching = system::FileWatcher::watch_directory(
            computer.dir().path(), [handler = WatchHandler(computer.database().filename(), std::move(events_sender))](
                                       kdbxmill::Result<system::FsEvent, kdbxmill::IoError> event) mutable {
                handler.handle_event(std::move(event));
            });
        ASSERT_TRUE(watching) << watching.error().message();
        debounce = runtime.spawn(watch_file(runtime.timers(), debounce_delay, std::move(events_receiver),
                                            std::move(signal_sender)));

        WorkerInputs inputs{
            .watcher = std::move(*watching),
            .watcher_signals = std::move(signal_receiver),
            .poll_interval = 300s,
            .local_change_delay = local_change_delay,
            .client = computer.shared_client(),
            .host = computer.shared_host(),
            .resume = wake.subscribe(),
            .notifications = std::move(notes.first),
        };
        worker = start_sync_worker({runtime, runtime.timers()}, std::move(inputs), SyncStatus::Idle{});
    }

    void TearDown() override
    {
        if (!worker)
            return;
        (void)worker->control.send(SyncControl::stop());
        EXPECT_TRUE(worker->task.join_until(Clock::now() + 30s)) << "the worker did not stop";
        // Its watcher went with it, so the debounce ends too.
        EXPECT_TRUE(debounce->join_until(Clock::now() + 10s)) << "the debounce did not end";
    }

    // Waits until the worker published idle with a last sync other than `before`: the record and
    // the time it took.
    std::optional<std::pair<SyncRecord, Clock::duration>> synced_after(const std::optional<SyncRecord>& before,
                                                                       Clock::duration budget)
    {
        const auto start = Clock::now();
        while (Clock::now() - start < budget) {
            const SyncStatus now = worker->status.get();
            const auto* idle = now.get<SyncStatus::Idle>();
            if (idle && idle->last && idle->last != before)
                return std::pair(*idle->last, Clock::now() - start);
            std::this_thread::sleep_for(20ms);
        }
        return std::nullopt;
    }

    static inline std::unique_ptr<testing::ApacheServer> apache;
    testing::SyncComputer computer{apache->url("Passwords.kdbx"), apache->ca_file()};
    runtime::BroadcastSender<Signal> wake = runtime::broadcast<Signal>(1).first;
    std::pair<runtime::UnboundedSender<SyncNotification>, runtime::Receiver<SyncNotification>> notes =
        runtime::unbounded_channel<SyncNotification>();
    runtime::Runtime runtime{2};
    std::optional<runtime::JoinHandle<void>> debounce;
    std::optional<SyncWorker> worker;
};

TEST_F(WorkerOnApache, AChangeSavedByTheOpenVaultReachesTheServerAfterTheDelayAndOnePass)
{
    // The first poll tick is due at once: the new database goes up.
    const auto first = synced_after(std::nullopt, 30s);
    ASSERT_TRUE(first) << status_text(worker->status.get());
    const auto uploaded = system::read_file(computer.database()).value();
    EXPECT_EQ(first->first.local_sha256, store::sha256_hex(uploaded));
    EXPECT_EQ(apache->read_file("Passwords.kdbx"), text_of_bytes(uploaded));
    // The next upload replaces the server's file under its ETag, which Apache makes strong only
    // once the file is a second old.
    testing::strong_version_of(computer.client());

    computer.change([](kdbxmill::Database& db) {
        const auto entry = db.root_group_mut().add_entry();
        entry->fields.insert_or_assign("Title", kdbxmill::Value::make_unprotected("Shop"));
    });
    ASSERT_TRUE(worker->control.send(SyncControl::local_change()));

    const auto second = synced_after(first->first, local_change_delay + 20s);
    ASSERT_TRUE(second) << status_text(worker->status.get());
    EXPECT_GE(second->second, local_change_delay - 100ms) << "the pass waited for the delay";
    // Apache's ETag turned strong since the first pass, so this one may merge the server's copy
    // back in before it uploads; either way both sides end with the vault's file.
    const auto local = system::read_file(computer.database()).value();
    EXPECT_EQ(second->first.local_sha256, store::sha256_hex(local));
    EXPECT_EQ(apache->read_file("Passwords.kdbx"), text_of_bytes(local));
    const auto on_server = testing::read_database(apache->folder() / "Passwords.kdbx");
    ASSERT_TRUE(on_server);
    EXPECT_TRUE(std::ranges::any_of(on_server->entries, [](const auto& entry) { return entry.second.get("Title") == "Shop"; }));
    EXPECT_EQ(notes.second.try_recv().error(), runtime::TryRecvError::Empty) << "nothing to tell";
}

}  // namespace
}  // namespace tarnwick::sync
