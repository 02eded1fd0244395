// The sync status: derived from the state file and a pass's result, its tray line, and the answer
// whether a database holds changes its server copy lacks.

#include "sync/sync_status.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "support/manual_clock.hpp"
#include "support/temp_dir.hpp"
#include "store/digest.hpp"
#include "sync/state_file.hpp"
#include "store/time_text.hpp"
#include "sync/unsynced.hpp"

namespace tarnwick::sync {
namespace {

using namespace std::chrono_literals;

const SyncRecord last{"\"v2\"", "ab12", "20250301T101500.250Z"};
const ConflictInfo conflict{"/home/u/Passwords.conflict-20250301T101600.000Z.kdbx", "20250301T101600.000Z", true};
// The message already carries the "http: " prefix that an Http error gets when it is turned into
// text, as the test of a finished run shows.
const ErrorRecord failure{"20250301T101700.000Z", "http: timed out"};

// The same state gains one field after another and nothing is removed, so each new status has to
// win over all that was set before. At the end the error is still recorded, yet the conflict is
// reported.
TEST(SyncStatus, FromTheStateAConflictComesFirstThenAnError)
{
    SyncState state;
    EXPECT_EQ(status_from_state(state), SyncStatus::Idle{});
    state.last_sync = last;
    EXPECT_EQ(status_from_state(state), SyncStatus::Idle{last});
    state.last_error = failure;
    EXPECT_EQ(status_from_state(state), SyncStatus::Error{"http: timed out"});
    state.conflict = conflict;
    EXPECT_EQ(status_from_state(state), (SyncStatus::Conflict{conflict.sidecar_path, conflict.detected_at, true}));
}

// A failed pass or a race decides the status by itself. For the other outcomes tested the status
// comes from the state file, which is why the recorded state holds a conflict: it is easy to tell
// from anything the pass could say.
TEST(SyncStatus, AfterARunThePassSpeaksForItselfOnlyWhenItDidNotSucceed)
{
    SyncState recorded;
    recorded.conflict = conflict;
    const kdbxmill::Result<SyncState, SyncError> state_read = recorded;
    const kdbxmill::Result<SyncState, SyncError> unreadable =
        kdbxmill::fail(SyncError{SyncError::State{"TOML parse error at line 1, column 1"}});
    const auto failed = [](SyncError error) { return kdbxmill::Result<SyncOutcome, SyncError>(kdbxmill::fail(error)); };
    const kdbxmill::Result<SyncOutcome, SyncError> raced = SyncOutcome::Raced{};
    const kdbxmill::Result<SyncOutcome, SyncError> detected = SyncOutcome::ConflictDetected{conflict.sidecar_path};
    const kdbxmill::Result<SyncOutcome, SyncError> no_op = SyncOutcome::NoOp{};

    const SyncStatus from_file = SyncStatus::Conflict{conflict.sidecar_path, conflict.detected_at, true};
    // An unavailable database is not shown as an error but as deferred, and the conflict on record
    // does not override that.
    EXPECT_EQ(status_after_run(failed(SyncError{SyncError::Unavailable{"the database is locked"}}), state_read),
              SyncStatus::Deferred{});
    EXPECT_EQ(status_after_run(failed(SyncError{SyncError::Http{"timed out"}}), state_read),
              SyncStatus::Error{"http: timed out"});
    // A race is a successful result by type, yet it is shown as an error with its own text.
    EXPECT_EQ(status_after_run(raced, state_read),
              SyncStatus::Error{"the remote kept changing during the sync; try again"});
    // The outcome names only the copy. The time of detection and the rekeyed flag in the status
    // can come only from the state.
    EXPECT_EQ(status_after_run(detected, state_read), from_file);
    EXPECT_EQ(status_after_run(no_op, state_read), from_file);
    // A pass that did nothing needs the state for its status, so a failure to read it surfaces.
    // The race below never needs it and keeps its own message.
    EXPECT_EQ(status_after_run(no_op, unreadable), SyncStatus::Error{"sync state: TOML parse error at line 1, column 1"});
    EXPECT_EQ(status_after_run(raced, unreadable),
              SyncStatus::Error{"the remote kept changing during the sync; try again"});
}

TEST(SyncStatus, TrayTexts)
{
    testing::ManualClock clock;
    const kdbxmill::Timestamp now = clock.now();
    // Builds a status synced the given number of seconds before now, with the same nanoseconds, so
    // the age is a whole number of seconds. A negative argument puts the sync in the future.
    const auto synced = [&](std::int64_t seconds_ago) {
        return SyncStatus::Idle{SyncRecord{"e", "h", store::time_text(*kdbxmill::Timestamp::from_unix(now.unix_seconds() - seconds_ago, now.nanos()))}};
    };
    // The letter takes two bytes in UTF-8. A cut at 80 bytes would leave 40 letters, so the
    // expected 80 letters prove that characters are counted.
    const std::string hundred_letters = [] {
        std::string text;
        for (int i = 0; i < 100; ++i)
            text += "ä";
        return text;
    }();
    std::string eighty_letters;
    for (int i = 0; i < 80; ++i)
        eighty_letters += "ä";

    // The ages sit on both sides of each limit, and units are rounded down: 3599 s is 59 min,
    // 86399 s is 23 h and 172799 s is still 1 day. A time in the future, a text that is no time
    // and the 31st of February all become "Synced earlier". Errors show their first line, ended by
    // \n or \r\n but not by a lone \r, and at most 80 characters of it.
    const struct {
        SyncStatus status;
        std::string text;
    } cases[] = {
        {SyncStatus::Idle{}, "Never synced"},
        {synced(0), "Synced just now"},
        {synced(59), "Synced just now"},
        {synced(60), "Synced 1 min ago"},
        {synced(3599), "Synced 59 min ago"},
        {synced(3600), "Synced 1 h ago"},
        {synced(86399), "Synced 23 h ago"},
        {synced(86400), "Synced 1 day ago"},
        {synced(172799), "Synced 1 day ago"},
        {synced(172800), "Synced 2 days ago"},
        {synced(-60), "Synced earlier"},
        {SyncStatus::Idle{SyncRecord{"e", "h", "yesterday"}}, "Synced earlier"},
        {SyncStatus::Idle{SyncRecord{"e", "h", "20250231T000000.000Z"}}, "Synced earlier"},
        {SyncStatus::Syncing{}, "Syncing"},
        {SyncStatus::Paused{}, "Paused"},
        {SyncStatus::Deferred{}, "Changes on both sides, unlock to merge"},
        {SyncStatus::Conflict{conflict.sidecar_path, conflict.detected_at, false}, "Conflict"},
        {SyncStatus::Error{"first\r\nsecond"}, "Error: first"},
        {SyncStatus::Error{"first\nsecond\n"}, "Error: first"},
        {SyncStatus::Error{"carriage\r return"}, "Error: carriage\r return"},
        {SyncStatus::Error{""}, "Error: "},
        {SyncStatus::Error{hundred_letters}, "Error: " + eighty_letters},
        {SyncStatus::Error{std::string(100, 'x') + "\nmore"}, "Error: " + std::string(80, 'x')},
    };
    for (const auto& c : cases)
        EXPECT_EQ(status_text(c.status, clock), c.text) << c.text;

    // A fraction of a second short of a minute is still just now.
    const auto almost = SyncStatus::Idle{SyncRecord{"e", "h", store::time_text(now)}};
    // 59,999 ms is still less than a minute; the next millisecond makes it exactly 60 s and
    // changes the text.
    clock.advance(59'999ms);
    EXPECT_EQ(status_text(almost, clock), "Synced just now");
    clock.advance(1ms);
    EXPECT_EQ(status_text(almost, clock), "Synced 1 min ago");
}

// Characters here are code points: "héll" is 5 bytes and the key symbol 4, and neither is split. A
// limit beyond the length returns the whole text, and a limit of 0 or an empty text returns
// nothing.
TEST(SyncStatus, TakeCharsCountsCharactersNotBytes)
{
    EXPECT_EQ(take_chars("héllo wörld", 4), "héll");
    EXPECT_EQ(take_chars("日本語", 2), "日本");
    EXPECT_EQ(take_chars("🔑x", 1), "🔑");
    EXPECT_EQ(take_chars("short", 80), "short");
    EXPECT_EQ(take_chars("abc", 0), "");
    EXPECT_EQ(take_chars("", 3), "");
}

// Each test gets a fresh fixture, and so a new folder in which neither the database nor the state
// file exists yet.
class LocalChanges : public ::testing::Test {
protected:
    std::filesystem::path database() const { return dir / "Passwords.kdbx"; }
    std::filesystem::path state_file() const { return dir / "sync" / "0123456789abcdef.toml"; }
    // Folds success and failure into one text so that both compare with a plain string. The prefix
    // "error: " is 7 characters long, which a test below relies on to strip it.
    std::string answer() const
    {
        const auto unsynced = local_changes(state_file(), database());
        return unsynced ? std::string(unsynced_name(*unsynced)) : "error: " + unsynced.error().message();
    }
    // The assertion returns from this helper only, so after a failed save the calling test still
    // runs on.
    void record(const SyncState& state) const { ASSERT_TRUE(save_sync_state(state_file(), state)); }

    testing::TempDir dir;
};

// Each step adds to the one before, which shows the precedence: a pending conflict outranks a
// pending upload, and that outranks a changed file.
TEST_F(LocalChanges, FollowsTheFileAndTheRecords)
{
    EXPECT_EQ(answer(), "nothing");
    testing::write_file(database(), "mine");
    EXPECT_EQ(answer(), "never_synced");
    SyncState state;
    // The digest is that of the exact bytes in the file, so the file counts as synced until its
    // content changes.
    state.last_sync = SyncRecord{"\"v1\"", store::sha256_hex(testing::bytes_of("mine")), "20250301T101500.250Z"};
    record(state);
    EXPECT_EQ(answer(), "nothing");
    testing::write_file(database(), "mine, changed");
    EXPECT_EQ(answer(), "changed_since_last_sync");
    // The file still differs from the recorded digest here, yet the pending upload is what gets
    // reported.
    state.pending_upload = "Passwords.kdbx.sync-20250301T101500.250Z";
    record(state);
    EXPECT_EQ(answer(), "upload_pending");
    state.conflict = conflict;
    record(state);
    EXPECT_EQ(answer(), "conflict_pending");
    // Without a file there is nothing to lose, whatever is recorded.
    std::filesystem::remove(database());
    EXPECT_EQ(answer(), "nothing");
}

TEST_F(LocalChanges, ReadFailuresAreAnswered)
{
    testing::write_file(database(), "mine");
    std::filesystem::create_directories(state_file().parent_path());
    testing::write_file(state_file(), "[last_sync]\nremote_version = \"x\"\n");
    const std::string unreadable = answer();
    EXPECT_TRUE(unreadable.starts_with("error: sync state: TOML parse error at line 1, column 1\n")) << unreadable;
    EXPECT_TRUE(unreadable.ends_with("missing field `local_sha256`")) << unreadable;
    // The tray shows the first line of such a message.
    EXPECT_EQ(status_text(SyncStatus::Error{unreadable.substr(7)}), "Error: sync state: TOML parse error at line 1, column 1");
    // The state file is still broken, but the answer is now about the directory in the database's
    // place, so a fault of the database is reported ahead of one in the state.
    std::filesystem::remove(database());
    std::filesystem::create_directory(database());
    EXPECT_EQ(answer(), "error: Is a directory (os error 21)");
}

}  // namespace
}  // namespace tarnwick::sync
