/*
 * Runs the notification tasks to their end on the fixture's runtime, then looks at what they left
 * in the shell's record or in a channel. Inputs are queued and their sender dropped before
 * block_on, because an open channel would keep the task waiting for more. The application's state
 * steers the outcome: its set of failed workers affects the title, and its quitting flag silences
 * everything.
 */
#include <gtest/gtest.h>

#include "support/sync_app.hpp"
#include "sync/status_events.hpp"

namespace tarnwick::app {
namespace {

using testing::SyncApp;

std::vector<std::vector<std::string>> notifications(SyncApp& app)
{
    std::vector<std::vector<std::string>> shown;
    for (const auto& call : app.shell.calls_named("notify"))
        shown.push_back(call.args);
    return shown;
}

// Moving the sender into an inner scope destroys it there, which closes the channel with the
// reports still queued.
void run_reports(SyncApp& app, std::vector<SyncReport> reports)
{
    auto [sender, receiver] = runtime::unbounded_channel<SyncReport>();
    for (SyncReport& report : reports)
        ASSERT_TRUE(sender.send(std::move(report)));
    { auto dropped = std::move(sender); }
    (void)app.runtime.block_on(notify_sync_result(app.app, std::move(receiver)));
}

// An entry among the failed is enough to make a database count, with no worker started.
void add_failed(SyncApp& app, const std::filesystem::path& path)
{
    app.state().sync_workers.with(
        [&](WorkerSet& set) { set.failed.insert_or_assign(path, sync::SyncStatus(sync::SyncStatus::Error{"x"})); });
}

TEST(Notifications, OneDatabaseGivesThePlainTitleAndSeveralNameTheDatabase)
{
    SyncApp app;
    add_failed(app, "/d/team.vault.kdbx");
    run_reports(app, {{"/d/team.vault.kdbx", "Sync failed", "401 Unauthorized"}});
    add_failed(app, "/d/other.kdbx");
    // Two databases are known by now, so the title gains the name. Only the last extension goes:
    // team.vault.kdbx becomes team.vault.
    run_reports(app, {{"/d/team.vault.kdbx", "Sync conflict", "body"}});
    const std::vector<std::vector<std::string>> expected = {{"Sync failed", "401 Unauthorized"},
                                                            {"Sync conflict - team.vault", "body"}};
    EXPECT_EQ(notifications(app), expected);
}

TEST(Notifications, NoneOnceQuitting)
{
    SyncApp app;
    app.state().quitting.store(true);
    run_reports(app, {{"/d/a.kdbx", "Sync failed", "x"}});
    EXPECT_TRUE(notifications(app).empty());
}

TEST(Notifications, ForwardingEndsWithTheWorkersNotices)
{
    SyncApp app;
    // The reports' sender stays alive in this test, so it is the closed notices channel that ends
    // the forwarding.
    auto [notices, notice_receiver] = runtime::unbounded_channel<sync::SyncNotification>();
    auto [reports, report_receiver] = runtime::unbounded_channel<SyncReport>();
    ASSERT_TRUE(notices.send(sync::SyncNotification{"Sync failed", "gone"}));
    { auto dropped = std::move(notices); }
    (void)app.runtime.block_on(forward_reports("/d/a.kdbx", std::move(notice_receiver), reports));
    const auto forwarded = report_receiver.try_recv();
    ASSERT_TRUE(forwarded);
    EXPECT_EQ(forwarded->path, "/d/a.kdbx");
    EXPECT_EQ(forwarded->title, "Sync failed");
    EXPECT_EQ(forwarded->body, "gone");
}

}  // namespace
}  // namespace tarnwick::app
