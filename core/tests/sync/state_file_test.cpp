/*
 * Tests how the sync state of a database is kept in a small TOML file: where the file lies, how it
 * is read and how it is replaced. state_file_path derives the file's name from the database path,
 * and save_sync_state and load_sync_state carry a SyncState to disk and back. Failures of the file
 * system are brought about with a FaultPlan, whose operations are handed to load or save as an
 * extra argument.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "support/fault_plan.hpp"
#include "support/temp_dir.hpp"
#include "sync/state_file.hpp"

namespace tarnwick::sync {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

TEST(StateFile, IsNamedAfterTheDigestOfThePathText)
{
    EXPECT_EQ(state_file_path("/s", "/home/u/Passwords.kdbx"), fs::path("/s/") += "9c141b88da90cfe5.toml");
    // Bytes that are not UTF-8 become U+FFFD before the digest is taken, so these two paths share
    // one state file. A relative path or a doubled slash is not normalized and gives another file.
    EXPECT_EQ(state_file_path("/s", "/home/u/\xff.kdbx"), state_file_path("/s", "/home/u/\xEF\xBF\xBD.kdbx"));
    EXPECT_NE(state_file_path("/s", "Passwords.kdbx"), state_file_path("/s", "/home/u/Passwords.kdbx"));
    EXPECT_NE(state_file_path("/s", "/home/u//Passwords.kdbx"), state_file_path("/s", "/home/u/Passwords.kdbx"));
}

// Before the first save there is no file, so absence must not be an error.
TEST(StateFile, MissingOrEmptyFilesAreTheEmptyState)
{
    TempDir dir;
    EXPECT_EQ(load_sync_state(dir / "none.toml").value(), SyncState{});
    testing::write_file(dir / "empty.toml", "");
    EXPECT_EQ(load_sync_state(dir / "empty.toml").value(), SyncState{});
    testing::write_file(dir / "list.toml", "remote_backups = []\n");
    EXPECT_EQ(load_sync_state(dir / "list.toml").value(), SyncState{});
}

TEST(StateFile, LoadFailuresSayWhy)
{
    TempDir dir;
    testing::write_file(dir / "bytes.toml", "pending_upload = \"\xff\"\n");
    auto state = load_sync_state(dir / "bytes.toml");
    EXPECT_EQ(state.error().tag(), SyncError::Tag::Io);
    EXPECT_EQ(state.error().message(), "stream did not contain valid UTF-8");

    fs::create_directory(dir / "folder.toml");
    EXPECT_EQ(load_sync_state(dir / "folder.toml").error().message(), "Is a directory (os error 21)");

    // Readable TOML with a required field missing, so the tag is State and not Io; the message
    // points at the table's header.
    testing::write_file(dir / "short.toml", "[last_sync]\nremote_version = 'v'\nlocal_sha256 = 'h'\n");
    state = load_sync_state(dir / "short.toml");
    EXPECT_EQ(state.error().tag(), SyncError::Tag::State);
    EXPECT_EQ(state.error().message(),
              "sync state: TOML parse error at line 1, column 1\n"
              "  |\n"
              "1 | [last_sync]\n"
              "  | ^^^^^^^^^^^\n"
              "missing field `synced_at`");

    testing::FaultPlan faults;
    // The file is empty and would otherwise load as the empty state, so the error can only come
    // from this fault.
    faults.fail(system::FileOp::Read, "ok.toml", EIO);
    testing::write_file(dir / "ok.toml", "");
    EXPECT_EQ(load_sync_state(dir / "ok.toml", faults.ops()).error().message(), "Input/output error (os error 5)");
}

TEST(StateFile, SaveMakesThePrivateDirectoryAndReadsBack)
{
    TempDir dir;
    // None of these folders exists yet; the save has to make them, open to the owner alone.
    const fs::path file = dir / "data/app/sync/0123456789abcdef.toml";
    ASSERT_TRUE(save_sync_state(file, SyncState{}));
    EXPECT_EQ(testing::read_text(file), "remote_backups = []\n");
    EXPECT_EQ(testing::mode_of(file), 0600u);
    EXPECT_EQ(testing::mode_of(dir / "data"), 0700u);
    EXPECT_EQ(testing::mode_of(file.parent_path()), 0700u);

    SyncState state;
    state.last_sync = SyncRecord{"W/\"1\"", std::string(64, '0'), "20250301T101500.250Z"};
    state.remote_backups = {"a", "b", "c"};
    state.conflict = ConflictInfo{dir / "P.conflict-20250301T101500.250Z.kdbx", "20250301T101500.250Z"};
    ASSERT_TRUE(save_sync_state(file, state));
    EXPECT_EQ(load_sync_state(file).value(), state);
    // The listings show that no temporary file stays behind after two saves.
    EXPECT_EQ(dir.names(), std::vector<std::string>{"data"});
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(file.parent_path()))
        names.push_back(item.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"0123456789abcdef.toml"});
}

TEST(StateFile, SaveFailuresLeaveThePreviousFile)
{
    TempDir dir;
    const fs::path file = dir / "s.toml";
    testing::write_file(file, "pending_upload = 'kept'\n");

    SyncState state;
    // A path that is not UTF-8 cannot be written as TOML text, so this save fails and the old file
    // has to stay as it was.
    state.conflict = ConflictInfo{"/home/u/\xfe.kdbx", "t"};
    auto saved = save_sync_state(file, state);
    EXPECT_EQ(saved.error().tag(), SyncError::Tag::State);
    EXPECT_EQ(saved.error().message(), "sync state: path contains invalid UTF-8 characters");
    EXPECT_EQ(testing::read_text(file), "pending_upload = 'kept'\n");

    testing::FaultPlan faults;
    // The new text goes to a temporary file that is then renamed over the old one. Failing that
    // last step shows that the old content survives and that the temporary file is removed.
    faults.fail(system::FileOp::Rename, ".tmp", ENOSPC);
    saved = save_sync_state(file, SyncState{}, faults.ops());
    EXPECT_EQ(saved.error().tag(), SyncError::Tag::Io);
    EXPECT_EQ(saved.error().message(), "No space left on device (os error 28)");
    EXPECT_EQ(testing::read_text(file), "pending_upload = 'kept'\n");
    EXPECT_EQ(dir.names(), std::vector<std::string>{"s.toml"});

    testing::FaultPlan no_dir;
    no_dir.fail(system::FileOp::MakeDir, "new", EIO);
    EXPECT_EQ(save_sync_state(dir / "new/s.toml", SyncState{}, no_dir.ops()).error().message(),
              "Input/output error (os error 5)");
}

}  // namespace
}  // namespace tarnwick::sync
