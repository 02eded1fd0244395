/*
 * Pins down the TOML text in which the sync state is stored, in both directions. States are
 * written and compared with the exact text, then read back and compared with the original, so a
 * change of key name, order or layout shows up here. Handwritten texts cover what the reader
 * accepts, such as absent optional keys and unknown ones, and what it refuses. Refusals are
 * compared by their wording, mostly through a small helper that reduces a failed read to its
 * reason.
 */
#include <gtest/gtest.h>

#include "sync/sync_state.hpp"

namespace tarnwick::sync {
namespace {

// Gives only the short reason of a failed read, without the position and excerpt that message()
// carries. A text that is accepted yields "(read)", so a fault that goes unnoticed shows plainly
// in the failed comparison.
std::string reason(std::string_view text)
{
    const auto state = sync_state_from_text(text);
    return state ? "(read)" : state.error().reason();
}

TEST(SyncStateText, TheEmptyStateIsOnlyItsBackupList)
{
    // The backup list is written even when empty, while unset optional fields leave no key at all.
    EXPECT_EQ(sync_state_to_text(SyncState{}).value(), "remote_backups = []\n");
    // An empty file, the bare list and a text of nothing but unknown keys all read as the default
    // state, so the list may be absent too.
    for (const char* text : {"", "remote_backups = []\n", "note = 'x'\n[other]\n"})
        EXPECT_EQ(sync_state_from_text(text).value(), SyncState{}) << text;
}

TEST(SyncStateText, WritesEveryFieldAndReadsItBack)
{
    SyncState state;
    // The quotation marks are part of the server's version and must survive the round trip, which
    // is why they appear escaped in the expected text.
    state.last_sync = SyncRecord{"\"etag-1\"", std::string(64, 'a'), "20250301T101500.250Z"};
    state.conflict = ConflictInfo{"/home/u/P.conflict-20250301T101500.250Z.kdbx", "20250301T101500.250Z", true};
    state.remote_backups = {"P.backup-20250301T101500.250Z.kdbx", "P.backup-20250302T101500.250Z.kdbx"};
    state.pending_upload = "P.kdbx.sync-abc";
    state.last_error = ErrorRecord{"20250303T101500.250Z", "webdav: 412 Precondition Failed for P.kdbx"};
    state.unverified_since = "20250304T101500.250Z";
    const std::string text = sync_state_to_text(state).value();
    // Plain keys have to come before the first table header, because TOML assigns any key after
    // [last_sync] to that table. Two backups are written one to a line with a trailing comma.
    EXPECT_EQ(text,
              "remote_backups = [\n"
              "    \"P.backup-20250301T101500.250Z.kdbx\",\n"
              "    \"P.backup-20250302T101500.250Z.kdbx\",\n"
              "]\n"
              "pending_upload = \"P.kdbx.sync-abc\"\n"
              "unverified_since = \"20250304T101500.250Z\"\n"
              "\n"
              "[last_sync]\n"
              "remote_version = \"\\\"etag-1\\\"\"\n"
              "local_sha256 = \"" + std::string(64, 'a') + "\"\n"
              "synced_at = \"20250301T101500.250Z\"\n"
              "\n"
              "[conflict]\n"
              "sidecar_path = \"/home/u/P.conflict-20250301T101500.250Z.kdbx\"\n"
              "detected_at = \"20250301T101500.250Z\"\n"
              "rekeyed = true\n"
              "\n"
              "[last_error]\n"
              "at = \"20250303T101500.250Z\"\n"
              "message = \"webdav: 412 Precondition Failed for P.kdbx\"\n");
    EXPECT_EQ(sync_state_from_text(text).value(), state);
    // With a single backup left, the list goes on one line.
    state.remote_backups.resize(1);
    EXPECT_TRUE(sync_state_to_text(state).value().starts_with(
        "remote_backups = [\"P.backup-20250301T101500.250Z.kdbx\"]\n"));
}

TEST(SyncStateText, OptionalFieldsTakeTheirDefaultsAndUnknownKeysAreDropped)
{
    // An unknown key stands at the top level and another inside a table, and [conflict] precedes
    // [last_sync], so the reader does not depend on the writer's order. The missing rekeyed reads
    // as false.
    const SyncState state = sync_state_from_text(
        "note = 1\n[conflict]\nsidecar_path = '/c'\ndetected_at = 't'\n[last_sync]\nremote_version = 'v'\n"
        "local_sha256 = 'h'\nsynced_at = 't'\nextra = true\n").value();
    ASSERT_TRUE(state.conflict);
    EXPECT_FALSE(state.conflict->rekeyed);
    EXPECT_EQ(state.last_sync, (SyncRecord{"v", "h", "t"}));
    // Unknown keys are not carried along: reading a file and writing it back loses them.
    EXPECT_EQ(sync_state_to_text(state).value().find("extra"), std::string::npos);
    EXPECT_EQ(sync_state_to_text(state).value().find("note"), std::string::npos);
}

// Written after an upload whose server version is not yet known to name the uploaded bytes; files
// from before it have no such key and read as confirmed.
TEST(SyncStateText, TheUnconfirmedVersionIsKeptAndAbsentFromOlderFiles)
{
    SyncState state;
    // A weak version keeps its W/ prefix and its quotation marks. The unconfirmed version repeats
    // the recorded one here and is stored as a separate top-level key.
    state.last_sync = SyncRecord{"W/\"2\"", std::string(64, 'b'), "20250301T101500.250Z"};
    state.unconfirmed_version = "W/\"2\"";
    const std::string text = sync_state_to_text(state).value();
    EXPECT_TRUE(text.starts_with("remote_backups = []\nunconfirmed_version = \"W/\\\"2\\\"\"\n")) << text;
    EXPECT_EQ(sync_state_from_text(text).value(), state);

    const SyncState older = sync_state_from_text(
        "remote_backups = []\n[last_sync]\nremote_version = 'v'\nlocal_sha256 = 'h'\nsynced_at = 't'\n").value();
    // The absent key leaves the field unset and does not disturb the record read beside it.
    EXPECT_EQ(older.unconfirmed_version, std::nullopt);
    EXPECT_EQ(older.last_sync, (SyncRecord{"v", "h", "t"}));
}

// Since when the server had no file, and a copy moved aside but not yet found to be the merged
// one; files from before them have no such keys.
TEST(SyncStateText, TheEmptyAddressAndTheCopyMovedAsideAreKeptAndAbsentFromOlderFiles)
{
    SyncState state;
    state.missing_since = "20250301T101500.250Z";
    state.moved_aside = "P.backup-20250301T101500.250Z.kdbx";
    state.moved_aside_sha256 = std::string(64, 'c');
    const std::string text = sync_state_to_text(state).value();
    // The comparison is with the whole text, so it also proves that a state without a last sync,
    // conflict or error writes no table headers.
    EXPECT_EQ(text, "remote_backups = []\nmissing_since = \"20250301T101500.250Z\"\n"
                    "moved_aside = \"P.backup-20250301T101500.250Z.kdbx\"\nmoved_aside_sha256 = \"" +
                        std::string(64, 'c') + "\"\n");
    EXPECT_EQ(sync_state_from_text(text).value(), state);

    const SyncState older = sync_state_from_text("remote_backups = []\n").value();
    EXPECT_FALSE(older.missing_since);
    EXPECT_FALSE(older.moved_aside);
    EXPECT_FALSE(older.moved_aside_sha256);
}

TEST(SyncStateText, FaultsSayWhatIsWrongAndWhere)
{
    const auto missing = sync_state_from_text("remote_backups = []\n[last_sync]\nremote_version = 'v'\n"
                                              "local_sha256 = 'h'\n");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(),
              "TOML parse error at line 2, column 1\n"
              "  |\n"
              "2 | [last_sync]\n"
              "  | ^^^^^^^^^^^\n"
              "missing field `synced_at`");
    // A value of the wrong type is reported with the type found, its value where it is a scalar,
    // and what was expected. A list is called just a sequence.
    EXPECT_EQ(reason("last_sync = 1"), "invalid type: integer `1`, expected struct SyncRecord");
    EXPECT_EQ(reason("conflict = 'x'"), "invalid type: string \"x\", expected struct ConflictInfo");
    EXPECT_EQ(reason("last_error = []"), "invalid type: sequence, expected struct ErrorRecord");
    EXPECT_EQ(reason("[last_error]\nat = 't'"), "missing field `message`");
    EXPECT_EQ(reason("[conflict]\nsidecar_path = '/c'\ndetected_at = 't'\nrekeyed = 'no'"),
              "invalid type: string \"no\", expected a boolean");
    EXPECT_EQ(reason("remote_backups = 'a'"), "invalid type: string \"a\", expected a sequence");
    EXPECT_EQ(reason("remote_backups = [1]"), "invalid type: integer `1`, expected a string");
    // A repeated key is an error; neither value wins silently.
    EXPECT_EQ(reason("pending_upload = 'a'\npending_upload = 'b'"), "duplicate key `pending_upload`");
    // The first word is taken as a key, so the fault is reported where the second word stands in
    // place of the equals sign.
    EXPECT_EQ(reason("this is not toml"), "expected `=` after the key");
}

TEST(SyncStateText, ASidecarPathThatIsNotUtf8CannotBeWritten)
{
    SyncState state;
    // The byte 0xFE never occurs in UTF-8, and TOML must be UTF-8, so writing fails instead of
    // storing an altered path. The dot after it also ends the hex escape, which would otherwise
    // swallow further hex digits.
    state.conflict = ConflictInfo{"/home/u/\xfe.kdbx", "t"};
    EXPECT_EQ(sync_state_to_text(state).error().message(), "path contains invalid UTF-8 characters");
}

}  // namespace
}  // namespace tarnwick::sync
