/*
 * Checks the JSON that status_json builds for the sync statuses, as dumped text. Comparing the
 * text and not parsed objects fixes the member order as well as the values.
 */
#include "sync/status_json.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tarnwick::app {
namespace {

using sync::ConflictInfo;
using sync::SyncRecord;
using sync::SyncStatus;

// The version includes its quote characters, as entity tags do, so the expected JSON shows them
// escaped.
const SyncRecord last{"\"v2\"", "ab12", "20250301T101500.250Z"};
const ConflictInfo conflict{"/home/u/Passwords.conflict-20250301T101600.000Z.kdbx", "20250301T101600.000Z", true};

TEST(SyncStatus, WireForm)
{
    // Idle without a record keeps last as null. In the last case the bytes ef bf bd are the UTF-8
    // form of the replacement character U+FFFD. They stand in an ordinary literal between two raw
    // ones, because a raw literal would keep the backslashes as text.
    const struct {
        SyncStatus status;
        std::string json;
    } cases[] = {
        {SyncStatus::Idle{}, R"({"state":"idle","last":null})"},
        {SyncStatus::Idle{last},
         R"({"state":"idle","last":{"remote_version":"\"v2\"","local_sha256":"ab12","synced_at":"20250301T101500.250Z"}})"},
        {SyncStatus::Syncing{}, R"({"state":"syncing"})"},
        {SyncStatus::Paused{}, R"({"state":"paused"})"},
        {SyncStatus::Deferred{}, R"({"state":"deferred"})"},
        {SyncStatus::Conflict{conflict.sidecar_path, conflict.detected_at, true},
         R"({"state":"conflict","sidecar_path":"/home/u/Passwords.conflict-20250301T101600.000Z.kdbx",)"
         R"("detected_at":"20250301T101600.000Z","rekeyed":true})"},
        {SyncStatus::Error{"a \"quoted\"\nline"}, R"({"state":"error","message":"a \"quoted\"\nline"})"},
        // Whatever bytes a path holds, the JSON can be written.
        {SyncStatus::Conflict{"/home/\xff.kdbx", "t", false},
         R"({"state":"conflict","sidecar_path":"/home/)" "\xef\xbf\xbd" R"(.kdbx","detected_at":"t","rekeyed":false})"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(status_json(c.status).dump(), c.json);
}

}  // namespace
}  // namespace tarnwick::app
