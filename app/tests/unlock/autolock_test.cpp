/*
 * Checks when an open vault locks without being told to: once it has been idle long enough, or as
 * soon as the main window is hidden. A test sets the two settings through IdleApp, moves the
 * manual clock and calls autolock_tick itself, except the last one, where the spawned task ticks
 * on a runtime. Whether a lock happened is read from the tick's answer and from the vault being
 * gone from the state.
 */
#include "autolock/autolock.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "runtime/runtime.hpp"
#include "support/manual_timers.hpp"
#include "support/open_vault_app.hpp"
#include "support/vault_files.hpp"
#include "system/path_text.hpp"

namespace tarnwick::app {
namespace {

using namespace std::chrono_literals;

struct IdleApp : testing::OpenVaultApp {
    IdleApp(std::uint64_t lock_after_secs, bool lock_on_hide) : OpenVaultApp(tarnwick::testing::small_database("First"))
    {
        state().config.value.settings.lock_after_secs = lock_after_secs;
        state().config.value.settings.lock_on_hide = lock_on_hide;
        shell.add_window("main");
        // Drops the calls made while setting up, so that the counts in the tests hold only what a
        // tick or a command caused.
        shell.clear_calls();
    }
    bool open()
    {
        // In the last test the lock comes from the runtime's own thread, so the vault is looked at
        // under its mutex only.
        const std::lock_guard lock(state().vault.mutex);
        return state().vault.vault.has_value();
    }
    std::size_t window_questions()
    {
        return shell.calls_named("window_minimized").size() + shell.calls_named("window_visible").size();
    }
};

TEST(Autolock, LocksAtTheFirstTickThatSeesTheWholeIdleSeconds)
{
    IdleApp app(300, false);
    // 299.9 s is still short of 300; the next 100 ms make it exactly 300, and that is already
    // enough to lock.
    app.clock.advance(299'900ms);
    EXPECT_FALSE(autolock_tick(app.app));
    EXPECT_TRUE(app.open());
    app.clock.advance(100ms);
    EXPECT_TRUE(autolock_tick(app.app));
    EXPECT_FALSE(app.open());
    EXPECT_EQ(app.shell.calls_named("emit").size(), 1u);
    // The window is not asked without lock_on_hide, and nothing happens with nothing open.
    EXPECT_EQ(app.window_questions(), 0u);
    app.shell.set_window_look("main", true, false);
    EXPECT_FALSE(autolock_tick(app.app));
    EXPECT_EQ(app.shell.calls_named("emit").size(), 1u);
}

TEST(Autolock, ACommandsStampStartsTheIdleCountAgain)
{
    // Ticks every second, a poll of the quick-unlock state every half second (no activity), and
    // one stamping command at 1.5 s: the 2 s lock comes at the tick of 4 s.
    IdleApp app(2, false);
    int locked_at = 0;
    // Step 3 is 1.5 s and the even steps tick. At step 6 (3 s) only 1.5 s are idle, at step 8 (4
    // s) 2.5 s. Were the poll counted as activity, no tick would see any idle time and locked_at
    // would stay 0; without the stamp the lock would come at step 4.
    for (int step = 1; step <= 10 && !locked_at; ++step) {
        app.clock.advance(500ms);
        app.answer("unlock_state", nlohmann::json{{"path", system::path_text(app.database())}}.dump());
        if (step == 3)
            app.answer("vault_status");
        if (step % 2 == 0 && autolock_tick(app.app))
            locked_at = step;
    }
    EXPECT_EQ(locked_at, 8);
    EXPECT_FALSE(app.open());
}

TEST(Autolock, NeverWithoutIdleTimeOrHideRule)
{
    IdleApp app(0, false);
    app.shell.set_window_look("main", true, false);
    app.clock.advance(std::chrono::hours(1000));
    EXPECT_FALSE(autolock_tick(app.app));
    EXPECT_TRUE(app.open());
    EXPECT_EQ(app.window_questions(), 0u);
}

TEST(Autolock, AHiddenMainWindowLocksRightAfterActivity)
{
    struct Case {
        bool minimized;
        bool visible;
        std::string failing;  // the query that fails
        bool locks;
    };
    // Either sign of hiding is enough. A query that fails counts as not hidden, so the vault stays
    // open though the window is set to look hidden.
    const Case cases[] = {
        {false, true, "", false},
        {true, true, "", true},
        {false, false, "", true},
        {true, true, "window_minimized", false},
        {false, false, "window_visible", false},
    };
    for (const Case& c : cases) {
        // The clock is not moved, so the 300 s rule cannot be what locks here.
        IdleApp app(300, true);
        app.shell.set_window_look("main", c.minimized, c.visible);
        if (!c.failing.empty())
            app.shell.fail_next(c.failing, "gone");
        EXPECT_EQ(autolock_tick(app.app), c.locks);
        EXPECT_EQ(app.open(), !c.locks);
    }
}

TEST(Autolock, NoMainWindowIsNotHidden)
{
    IdleApp app(300, true);
    ASSERT_TRUE(app.shell.close_window("main").has_value());
    EXPECT_FALSE(main_window_hidden(app.app));
    EXPECT_FALSE(autolock_tick(app.app));
}

TEST(Autolock, TheTaskTicksEverySecondOnTheRuntime)
{
    IdleApp app(2, false);
    // Held by pointer so that it can be destroyed by hand: timers is declared later and would
    // otherwise go first.
    auto runtime = std::make_unique<runtime::Runtime>(1);
    tarnwick::testing::ManualTimers timers(app.clock, *runtime);
    autolock_spawn(app.app, *runtime, timers);
    timers.advance(1s);
    EXPECT_TRUE(app.open());
    timers.advance(1s);
    // The tick runs on the runtime's thread, so its work has to be finished before the vault is
    // looked at.
    runtime->wait_idle();
    EXPECT_FALSE(app.open());
    // The task never ends by itself: the runtime cancels it while its timers are still there.
    runtime.reset();
}

}  // namespace
}  // namespace tarnwick::app
