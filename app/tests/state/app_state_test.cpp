/*
 * Checks the application's shared state on its own: its starting values, the activity stamp, the
 * question counter, its registration with the application handle and the store of unlock keys.
 * Time comes from a clock the tests move by hand, and the handle runs on a recording shell and an
 * inline executor. The state has to be registered before it is looked up, and the first
 * registration stays.
 */
#include "state/app_state.hpp"

#include <gtest/gtest.h>

#include "app/app_handle.hpp"
#include "support/inline_executor.hpp"
#include "support/manual_clock.hpp"
#include "support/recording_shell.hpp"

namespace tarnwick::app {
namespace {

using testing::InlineExecutor;
using testing::RecordingShell;

TEST(AppState, StartsWithItsInitialValues)
{
    tarnwick::testing::ManualClock clock;
    AppState state(AppStateInputs{.config_path = "/c/config.toml", .sync_dir = "/d/sync", .config = {}, .clock = &clock});
    EXPECT_FALSE(state.vault.vault.has_value());
    EXPECT_EQ(state.config_path, "/c/config.toml");
    EXPECT_EQ(state.sync_dir, "/d/sync");
    EXPECT_TRUE(state.sync_workers.value.workers.empty());
    EXPECT_FALSE(state.clipboard.value.has_value());
    EXPECT_TRUE(state.prompts.value.empty());
    EXPECT_TRUE(state.picked_paths.value.empty());
    EXPECT_EQ(state.question_ids.load(), 0u);
    EXPECT_FALSE(state.window_shown.load());
    EXPECT_FALSE(state.quitting.load());
    EXPECT_EQ(state.last_activity.value, clock.monotonic());
}

TEST(AppState, TouchActivityStampsTheMonotonicNow)
{
    tarnwick::testing::ManualClock clock;
    AppState state(AppStateInputs{.clock = &clock});
    clock.advance(std::chrono::seconds(7));
    const auto later = clock.monotonic();
    // The clock stands still unless advanced, so the stamp is still the one from construction,
    // seven seconds back.
    EXPECT_NE(state.last_activity.value, later);
    touch_activity(state);
    EXPECT_EQ(state.last_activity.value, later);
}

TEST(AppState, QuestionIdsStartAtOneWhateverTheKind)
{
    AppState state(AppStateInputs{});
    EXPECT_EQ(next_question_id(state), 1u);
    EXPECT_EQ(next_question_id(state), 2u);
    // The counter holds the last id given out, so 0 means that none has been yet.
    EXPECT_EQ(state.question_ids.load(), 2u);
}

TEST(AppState, ASecondRegistrationKeepsTheFirstRecord)
{
    RecordingShell shell;
    InlineExecutor executor;
    AppHandle app(shell, executor);
    auto first = std::make_shared<AppState>(AppStateInputs{.config_path = "/first"});
    EXPECT_TRUE(app.states().manage(first));
    EXPECT_FALSE(app.states().manage(std::make_shared<AppState>(AppStateInputs{.config_path = "/second"})));
    // Compared by address, to show that the refused second record did not replace the first.
    EXPECT_EQ(&app.state(), first.get());
}

TEST(AppStateDeathTest, ALookupBeforeRegistrationEndsTheProgram)
{
    RecordingShell shell;
    InlineExecutor executor;
    AppHandle app(shell, executor);
    // The expected text is a regular expression, hence the escaped parentheses.
    EXPECT_DEATH((void)app.state(), "state\\(\\) called before manage\\(\\) for tarnwick::app::AppState");
}

TEST(AppState, TheUnlockStoreForgetsAKeyOnce)
{
    AppState state(AppStateInputs{});
    UnlockStore& store = *state.quick_unlock.store;
    store.store("/a/db.kdbx", kdbxmill::SecretKey32{});
    // The path is matched by what it means and not by its spelling: a doubled slash or a dot
    // segment still finds the key.
    EXPECT_TRUE(store.has_key("/a//db.kdbx"));
    EXPECT_TRUE(store.forget("/a/./db.kdbx").has_value());
    // Forgetting a key that is already gone is reported as an error, not passed over as done.
    const auto again = store.forget("/a/db.kdbx");
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error().message(), "no key is stored");
}

}  // namespace
}  // namespace tarnwick::app
