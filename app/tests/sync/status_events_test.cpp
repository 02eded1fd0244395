/*
 * Compares the text of status_event_json and password_sync_refusal with whole expected strings, so
 * a change in member order, escaping or wording fails a test. The event puts the database path in
 * front of the members that the status itself writes. The refusal depends on two inputs, the
 * current status and what is still unsynced, and is empty when the password may be changed.
 */
#include "sync/status_events.hpp"

#include <gtest/gtest.h>

#include "sync/remotes.hpp"

namespace tarnwick::app {
namespace {

using sync::SyncStatus;

TEST(StatusEvent, PathFirstThenTheStatusInItsWireOrder)
{
    // Idle appears with and without a record because last is written as null, not left out, when
    // there was no sync. The version text holds its own quote characters, so "e1" in quotes comes
    // out as \"e1\" in the JSON.
    const std::pair<SyncStatus, std::string> cases[] = {
        {SyncStatus::Idle{}, R"({"path":"/d/a.kdbx","state":"idle","last":null})"},
        {SyncStatus::Idle{sync::SyncRecord{"\"e1\"", "ab", "20260102T030405.678Z"}},
         R"({"path":"/d/a.kdbx","state":"idle","last":{"remote_version":"\"e1\"","local_sha256":"ab","synced_at":"20260102T030405.678Z"}})"},
        {SyncStatus::Syncing{}, R"({"path":"/d/a.kdbx","state":"syncing"})"},
        {SyncStatus::Paused{}, R"({"path":"/d/a.kdbx","state":"paused"})"},
        {SyncStatus::Deferred{}, R"({"path":"/d/a.kdbx","state":"deferred"})"},
        {SyncStatus::Conflict{"/d/a.conflict.kdbx", "20260102T030405.678Z", true},
         R"({"path":"/d/a.kdbx","state":"conflict","sidecar_path":"/d/a.conflict.kdbx","detected_at":"20260102T030405.678Z","rekeyed":true})"},
        {SyncStatus::Error{"401 Unauthorized"}, R"({"path":"/d/a.kdbx","state":"error","message":"401 Unauthorized"})"},
    };
    for (const auto& [status, json] : cases) {
        const auto written = status_event_json("/d/a.kdbx", status);
        // The result is either the text or an error; stopping here keeps the next line from
        // reading a missing value.
        ASSERT_TRUE(written) << written.error();
        EXPECT_EQ(*written, json);
    }
}

TEST(StatusEvent, APathThatIsNotUtf8CannotBeWritten)
{
    // The byte 0xff occurs in no valid UTF-8 text. The call must fail instead of putting a
    // replacement character into the path.
    EXPECT_FALSE(status_event_json(std::string("/d/\xff.kdbx"), SyncStatus::Idle{}));
}

TEST(PasswordSyncRefusal, TheFirstMatchingRowDecides)
{
    const std::string conflict =
        "The password was not changed because syncing is waiting on a conflict. Settle it first.";
    const std::string unsynced =
        "The password was not changed because this database has changes the server does not have yet. Sync it first.";
    struct Case {
        SyncStatus status;
        sync::Unsynced unsynced;
        std::optional<std::string> text;
    };
    // A conflict status refuses even with nothing unsynced, and an error status wins over a
    // pending upload. Of an error text only the first line is quoted: "first\r\nsecond" gives
    // (first), with the carriage return dropped too. After those two, the unsynced value decides,
    // so Idle with ConflictPending still gives the conflict text, and Nothing gives no refusal.
    const Case cases[] = {
        {SyncStatus::Conflict{"/s", "t", false}, sync::Unsynced::Nothing, conflict},
        {SyncStatus::Error{"first\r\nsecond"}, sync::Unsynced::UploadPending,
         "The password was not changed because the server could not be synced first (first). Try again once it can."},
        {SyncStatus::Error{"only"}, sync::Unsynced::Nothing,
         "The password was not changed because the server could not be synced first (only). Try again once it can."},
        {SyncStatus::Idle{}, sync::Unsynced::Nothing, std::nullopt},
        {SyncStatus::Idle{}, sync::Unsynced::ConflictPending, conflict},
        {SyncStatus::Idle{}, sync::Unsynced::UploadPending, unsynced},
        {SyncStatus::Deferred{}, sync::Unsynced::NeverSynced, unsynced},
        {SyncStatus::Paused{}, sync::Unsynced::ChangedSinceLastSync, unsynced},
    };
    for (const Case& c : cases)
        EXPECT_EQ(password_sync_refusal(c.status, c.unsynced), c.text);
}

}  // namespace
}  // namespace tarnwick::app
