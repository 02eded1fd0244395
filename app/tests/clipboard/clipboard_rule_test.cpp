// Copies and their clearing by the double-digest rule, through the recording shell: the record,
// the timers, the lock's clearing, failed copies and the choice of the Wayland path.

#include <gtest/gtest.h>

#include "clipboard/clipboard_clear.hpp"
#include "clipboard/copy_to_clipboard.hpp"
#include "support/app_fixture.hpp"
#include "support/manual_clear_timers.hpp"

#include <cstdlib>

namespace tarnwick::app {
namespace {

using namespace std::chrono_literals;

// Copies text through the application's own copy function, then fires the waiting timers by hand
// and compares the recording shell's clipboard with the record kept in the application's state.
// The hand-fired timers take the place of waiting, so a test decides whether a timer ends before
// or after a second copy, a lock or a change by the user. Timers fire in the order they were
// started.
class ClipboardRule : public ::testing::Test {
protected:
    // The variable belongs to the whole process and is read by the copy. If it were set, copies
    // would take the Wayland path and the recording shell would see none of them.
    ClipboardRule() { ::unsetenv("WAYLAND_DISPLAY"); }

    // Counts for later copies only: a timer already started keeps its delay, as the list 30s, 7s
    // in the first test shows.
    void set_clear_secs(std::uint64_t secs)
    {
        fixture_.state().config.with([secs](config::Config& config) { config.settings.clipboard_clear_secs = secs; });
    }
    kdbxmill::Result<void, std::string> copy(std::string_view text)
    {
        return copy_to_clipboard(fixture_.app, kdbxmill::SecretText(text));
    }
    // Copies the held text out while the state is accessed. No record gives nullopt, which differs
    // from a record of an empty text.
    std::optional<std::string> record()
    {
        return fixture_.state().clipboard.with([](std::optional<ClipboardRecord>& held) -> std::optional<std::string> {
            if (!held)
                return std::nullopt;
            return std::string(held->text.view());
        });
    }
    // Clearing is a write too, of an empty text, so a copy that is later cleared counts 2. The
    // user's copy, played by set_clipboard, does not count.
    std::size_t writes() { return fixture_.shell.calls_named("write_clipboard").size(); }

    testing::AppFixture fixture_;
    // Declared after fixture_ because members are initialised in that order and this pointer is
    // read from it.
    testing::ManualClearTimers* timers_ = fixture_.clear_timers;
};

TEST_F(ClipboardRule, ACopyIsWrittenRecordedAndTimedWithTheSetting)
{
    ASSERT_TRUE(copy("hunter2"));
    EXPECT_EQ(fixture_.shell.clipboard(), "hunter2");
    EXPECT_EQ(record(), "hunter2");
    EXPECT_EQ(timers_->delays(), std::vector<std::chrono::seconds>{30s});
    set_clear_secs(7);
    ASSERT_TRUE(copy("other"));
    EXPECT_EQ(timers_->delays(), (std::vector<std::chrono::seconds>{30s, 7s}));
}

TEST_F(ClipboardRule, TheTimerEmptiesAnUnchangedClipboard)
{
    ASSERT_TRUE(copy("hunter2"));
    timers_->fire_next();
    EXPECT_EQ(fixture_.shell.clipboard(), "");
    EXPECT_EQ(writes(), 2u);
    EXPECT_EQ(record(), std::nullopt);
}

TEST_F(ClipboardRule, TheUsersCopyStaysAndSoDoesTheRecord)
{
    ASSERT_TRUE(copy("hunter2"));
    fixture_.shell.set_clipboard("the user's");
    // The clipboard no longer matches the record, so the timer writes nothing: the one write is
    // the copy's own.
    timers_->fire_next();
    EXPECT_EQ(fixture_.shell.clipboard(), "the user's");
    EXPECT_EQ(writes(), 1u);
    EXPECT_EQ(record(), "hunter2");
}

TEST_F(ClipboardRule, ZeroSecondsStartsNoTimer)
{
    // Zero turns off only the timer. The record is still made, and the clearing at a lock depends
    // on it.
    set_clear_secs(0);
    ASSERT_TRUE(copy("kept"));
    EXPECT_EQ(timers_->waiting(), 0u);
    EXPECT_EQ(fixture_.shell.clipboard(), "kept");
    EXPECT_EQ(record(), "kept");
}

TEST_F(ClipboardRule, AnEarlierTimerLeavesALaterCopyAlone)
{
    ASSERT_TRUE(copy("A"));
    ASSERT_TRUE(copy("B"));
    // The second copy did not cancel the first timer: both wait, and this fires the one started
    // for A.
    timers_->fire_next();
    EXPECT_EQ(fixture_.shell.clipboard(), "B");
    EXPECT_EQ(record(), "B");
    timers_->fire_next();
    EXPECT_EQ(fixture_.shell.clipboard(), "");
    EXPECT_EQ(record(), std::nullopt);
}

// The clearing time counts from the last copy: copying the same text again puts off its clearing.
TEST_F(ClipboardRule, TheSameTextTwiceIsClearedByTheLastTimer)
{
    ASSERT_TRUE(copy("same"));
    ASSERT_TRUE(copy("same"));
    // The clipboard matches the record here, so comparing texts alone would clear too early. The
    // timer must also know that its copy is no longer the last.
    timers_->fire_next();
    EXPECT_EQ(fixture_.shell.clipboard(), "same");
    EXPECT_EQ(record(), "same");
    EXPECT_EQ(writes(), 2u);
    timers_->fire_next();
    EXPECT_EQ(fixture_.shell.clipboard(), "");
    EXPECT_EQ(record(), std::nullopt);
}

// A timer belongs to its copy alone, also when a lock came between and the text is copied again.
TEST_F(ClipboardRule, ATimerFromBeforeALockLeavesTheNextCopyOfTheSameText)
{
    ASSERT_TRUE(copy("same"));
    clear_clipboard_on_lock(fixture_.app);
    ASSERT_TRUE(copy("same"));
    // The lock removed the record but left its timer waiting, so this fires the timer from before
    // the lock.
    timers_->fire_next();
    EXPECT_EQ(fixture_.shell.clipboard(), "same");
    EXPECT_EQ(record(), "same");
    timers_->fire_next();
    EXPECT_EQ(fixture_.shell.clipboard(), "");
}

TEST_F(ClipboardRule, TheLockClearsAtOnceAndTheTimerFindsNothing)
{
    ASSERT_TRUE(copy("hunter2"));
    clear_clipboard_on_lock(fixture_.app);
    EXPECT_EQ(fixture_.shell.clipboard(), "");
    EXPECT_EQ(record(), std::nullopt);
    std::size_t before = writes();
    timers_->fire_next();
    EXPECT_EQ(writes(), before);
}

TEST_F(ClipboardRule, TheLockDropsTheRecordButLeavesTheUsersCopy)
{
    ASSERT_TRUE(copy("hunter2"));
    // With foreign text on the clipboard a lock drops the record, whereas a timer keeps it.
    fixture_.shell.set_clipboard("the user's");
    clear_clipboard_on_lock(fixture_.app);
    EXPECT_EQ(fixture_.shell.clipboard(), "the user's");
    EXPECT_EQ(record(), std::nullopt);
}

TEST_F(ClipboardRule, ALockWithoutRecordDoesNotTouchTheClipboard)
{
    fixture_.shell.set_clipboard("");
    clear_clipboard_on_lock(fixture_.app);
    // Without a record there is nothing to compare, so not even a read may reach the shell.
    EXPECT_TRUE(fixture_.shell.calls_named("read_clipboard").empty());
    EXPECT_EQ(writes(), 0u);
}

// An unreadable clipboard counts as empty: only an empty copied text is then cleared.
TEST_F(ClipboardRule, AnUnreadableClipboardCountsAsEmpty)
{
    ASSERT_TRUE(copy("hunter2"));
    fixture_.shell.fail_next("read_clipboard", "The clipboard contents were not available in the requested format or the clipboard is empty.");
    timers_->fire_next();
    EXPECT_EQ(fixture_.shell.clipboard(), "hunter2");
    EXPECT_EQ(record(), "hunter2");

    // The timer of "hunter2" has already fired, so the next one belongs to this empty copy. The
    // failed read counts as "" and matches it, which drops the record.
    ASSERT_TRUE(copy(""));
    fixture_.shell.fail_next("read_clipboard", "The clipboard contents were not available in the requested format or the clipboard is empty.");
    timers_->fire_next();
    EXPECT_EQ(record(), std::nullopt);
    EXPECT_EQ(fixture_.shell.clipboard(), "");
}

TEST_F(ClipboardRule, AFailedCopyLeavesTheEarlierRecordAndTimer)
{
    const std::string held = "The native clipboard is not accessible due to being held by another party.";
    ASSERT_TRUE(copy("first"));
    fixture_.shell.fail_next("write_clipboard", held);
    auto failed = copy("second");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), held);
    EXPECT_EQ(record(), "first");
    EXPECT_EQ(timers_->waiting(), 1u);
    // The clipboard still holds "first" after the failed write, so the earlier timer finds its
    // match and clears it.
    timers_->fire_next();
    EXPECT_EQ(fixture_.shell.clipboard(), "");
    EXPECT_EQ(record(), std::nullopt);
}

// Set but empty still means Wayland: the data-control client answers, the shell is not tried.
TEST_F(ClipboardRule, AnEmptyWaylandDisplayStillTakesTheWaylandPath)
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::optional<std::string> old_runtime = runtime ? std::optional<std::string>(runtime) : std::nullopt;
    ::setenv("WAYLAND_DISPLAY", "", 1);
    ::setenv("XDG_RUNTIME_DIR", fixture_.dir.path().c_str(), 1);
    // The runtime directory is the test's own and has no compositor socket, so the connection
    // fails even on a desktop that runs Wayland.
    auto failed = copy("hunter2");
    ::unsetenv("WAYLAND_DISPLAY");
    // Restored before the assertions: a failing ASSERT leaves the test at once, and later tests in
    // the process would inherit the changed directory.
    if (old_runtime)
        ::setenv("XDG_RUNTIME_DIR", old_runtime->c_str(), 1);
    else
        ::unsetenv("XDG_RUNTIME_DIR");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "Couldn't connect to the Wayland compositor");
    EXPECT_EQ(writes(), 0u);
    EXPECT_EQ(record(), std::nullopt);
    EXPECT_EQ(timers_->waiting(), 0u);
}

TEST_F(ClipboardRule, CopyTextGoesThroughTheCopy)
{
    auto answer = fixture_.call("copy_text", R"({"text": "generated \"pass\""})");
    ASSERT_TRUE(answer.ok) << answer.error;
    EXPECT_EQ(answer.json, "null");
    EXPECT_EQ(fixture_.shell.clipboard(), "generated \"pass\"");
    EXPECT_EQ(record(), "generated \"pass\"");
    EXPECT_EQ(timers_->waiting(), 1u);
}

}  // namespace
}  // namespace tarnwick::app
