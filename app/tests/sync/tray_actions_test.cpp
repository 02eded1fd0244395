/*
 * Drives on_tray_menu with the ids of menu rows and watches what happens to two running workers.
 * An id such as pause:/d/a.kdbx carries the action and the path in one string, so the tests build
 * it from the path. Commands to workers take effect later, on the workers' own tasks, so the tests
 * wait for the new status before they click again. Opening the window and leaving the app go
 * through hooks, which here only count their calls.
 */
#include "sync/tray_actions.hpp"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "state/worker_registry.hpp"
#include "support/sync_app.hpp"
#include "sync/supervisor.hpp"

namespace tarnwick::app {
namespace {

// Checks the condition at once and then every 20 ms, giving up after about ten seconds. It returns
// as soon as the condition holds, so only a failing test takes the full time.
template <class Ready>
bool eventually(Ready ready)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!ready()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

class TrayActions : public ::testing::Test {
protected:
    TrayActions()
    {
        config.settings.poll_interval_secs = 0;
        for (const char* name : {"a.kdbx", "b.kdbx"}) {
            config::DatabaseEntry entry{.path = app.dir / name,
                                        .remote_url = std::string("https://127.0.0.1:9/") + name,
                                        .username = "u"};
            (void)app.memory_keyring()->store(keyring_account("u", *entry.remote_url), kdbxmill::SecretText("pw"));
            config.database.push_back(entry);
        }
        // The same configuration goes into the app state, because on_tray_menu receives only the
        // app and a supervision started from the menu has no other source for it.
        app.state().config.with([&](config::Config& c) { c = config; });
        supervise_sync(app.app, config);
        // The hooks capture this, so they may be called only while the fixture exists.
        hooks = {[this] { ++opened; }, [this] { ++exited; }};
    }
    std::filesystem::path a() const { return app.dir / "a.kdbx"; }
    std::filesystem::path b() const { return app.dir / "b.kdbx"; }
    // False also covers a path without any status, so a negative result alone does not prove that
    // a worker is running.
    bool paused(const std::filesystem::path& path)
    {
        const auto status = sync_status_of(app.state().sync_workers, path);
        return status && status->tag() == sync::SyncStatus::Tag::Paused;
    }

    testing::SyncApp app;
    config::Config config;
    TrayWindowHooks hooks;
    int opened = 0;
    int exited = 0;
};

TEST_F(TrayActions, PauseTogglesOnTheStatusAtTheClick)
{
    on_tray_menu(app.app, "pause:" + a().string(), hooks);
    ASSERT_TRUE(eventually([&] { return paused(a()); }));
    EXPECT_FALSE(paused(b()));
    // The same id now has to resume, because the action is chosen from the status at that moment.
    // Clicking before the pause had arrived would send a second pause instead.
    on_tray_menu(app.app, "pause:" + a().string(), hooks);
    ASSERT_TRUE(eventually([&] { return !paused(a()); }));
    // An unknown path is ignored: it neither adds a worker nor disturbs the two that exist.
    on_tray_menu(app.app, "pause:" + (app.dir / "none.kdbx").string(), hooks);
    EXPECT_EQ(snapshot_workers(app.state().sync_workers).size(), 2u);
}

TEST_F(TrayActions, PauseAllPausesEveryWorkerUnlessAllArePaused)
{
    on_tray_menu(app.app, "pause:" + a().string(), hooks);
    ASSERT_TRUE(eventually([&] { return paused(a()); }));
    // With a paused and b running, this must pause b and leave a alone; switching each worker over
    // would resume a. Only when both are paused does the next click resume them.
    on_tray_menu(app.app, "pause-all", hooks);
    ASSERT_TRUE(eventually([&] { return paused(a()) && paused(b()); }));
    on_tray_menu(app.app, "pause-all", hooks);
    ASSERT_TRUE(eventually([&] { return !paused(a()) && !paused(b()); }));
}

TEST_F(TrayActions, SyncNowForAnEndedWorkerSupervisesAgain)
{
    stop_sync_worker(app.state(), a());
    // Confirms that the worker is really gone, so that the success below can come only from a new
    // one.
    EXPECT_FALSE(send_to_worker(app.state().sync_workers, a(), sync::SyncControl::local_change()));
    on_tray_menu(app.app, "sync:" + a().string(), hooks);
    EXPECT_TRUE(eventually(
        [&] { return send_to_worker(app.state().sync_workers, a(), sync::SyncControl::local_change()); }));
}

TEST_F(TrayActions, OpenQuitAndTheOtherIds)
{
    // The names sync and pause without a colon and a path do nothing, and neither does the id of
    // the status row.
    for (const char* id : {"status", "", "unknown", "sync", "pause"})
        on_tray_menu(app.app, id, hooks);
    EXPECT_EQ(opened + exited, 0);
    on_tray_menu(app.app, "open", hooks);
    EXPECT_EQ(opened, 1);
    // Quitting stops the workers as well as calling the exit hook, and the set is already empty
    // when the call returns.
    on_tray_menu(app.app, "quit", hooks);
    EXPECT_EQ(exited, 1);
    EXPECT_TRUE(app.state().quitting.load());
    EXPECT_TRUE(snapshot_workers(app.state().sync_workers).empty());
}

}  // namespace
}  // namespace tarnwick::app
