/*
 * Checks the life of a conflict copy on disk: written beside the database and recorded in the
 * state file, later renamed with a ".resolved" suffix, and finally pruned. The second fixture
 * starts from a recorded conflict and covers the copy whose password changed, which can be looked
 * up and cleared. Injected faults show the order of the steps, since what is left on disk after a
 * failure tells which step had already run.
 */
#include "sync/conflict_copies.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>

#include <fmt/format.h>

#include "support/fault_plan.hpp"
#include "support/sync_fixture.hpp"
#include "store/file_lock.hpp"
#include "sync/state_file.hpp"
#include "sync/state_lock.hpp"

namespace tarnwick::sync {
namespace {

using namespace std::chrono_literals;
using system::FileOp;

// With second 7 and the tail ".resolved" this gives
// "Passwords.conflict-20250301T101507.000Z.kdbx.resolved".
std::string conflict_name(int second, std::string_view tail = "")
{
    return fmt::format("Passwords.conflict-20250301T1015{:02}.000Z.kdbx{}", second, tail);
}

class ConflictCopies : public ::testing::Test {
protected:
    // Reads the state back from disk, so a test compares what was really saved and not just the
    // object in memory.
    SyncState stored() const { return load_sync_state(files.state_file()).value(); }
    std::shared_ptr<const Client> client_keeping(std::size_t keep) const
    {
        return testing::client_for("http://127.0.0.1:9/dav/Passwords.kdbx", files.database(), files.state_file(), keep);
    }

    testing::SyncFiles files;
    // Must be declared after files, because members are initialized in declaration order and this
    // one takes its paths from files.
    std::shared_ptr<const Client> client = client_keeping(2);
    const std::vector<std::uint8_t> remote = testing::bytes_of("their copy");
};

TEST_F(ConflictCopies, ACopyIsWrittenBesideTheDatabaseAndRecorded)
{
    SyncState state;
    // A last sync is set beforehand to show that recording a conflict leaves it in place.
    state.last_sync = SyncRecord{"\"v1\"", "ab", "20250301T101500.250Z"};
    const auto written = write_conflict_copy(*client, state, remote, true, files.seams());
    ASSERT_TRUE(written) << written.error().message();

    const std::filesystem::path copy = files.dir / ("Passwords.conflict-" + files.now() + ".kdbx");
    EXPECT_EQ(*written, SyncOutcome::ConflictDetected{copy});
    EXPECT_EQ(testing::read_text(copy), "their copy");
    // Only the owner may read or write the copy.
    EXPECT_EQ(testing::mode_of(copy), 0600);
    EXPECT_EQ(state.conflict, (ConflictInfo{copy, files.now(), true}));
    EXPECT_EQ(stored(), state);
    EXPECT_TRUE(state.last_sync);

    // A later conflict replaces the record; the earlier copy stays on disk.
    files.clock.advance(1s);
    ASSERT_TRUE(write_conflict_copy(*client, state, remote, false, files.seams()));
    EXPECT_EQ(stored().conflict, (ConflictInfo{files.dir / ("Passwords.conflict-" + files.now() + ".kdbx"),
                                               files.now(), false}));
    EXPECT_TRUE(std::filesystem::exists(copy));
}

TEST_F(ConflictCopies, ACopyThatCannotBeWrittenLeavesTheStateAlone)
{
    testing::FaultPlan plan;
    // The copy is first written under a temporary name. When that write fails, the empty directory
    // checked below shows that no partial file stays behind, and neither the state in memory nor
    // the one on disk has changed.
    plan.fail(FileOp::Write, ".tmp", ENOSPC);
    SyncState state;
    const auto written = write_conflict_copy(*client, state, remote, false, {.files = &plan.ops(), .clock = &files.clock});
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().tag(), SyncError::Tag::Io);
    EXPECT_EQ(state, SyncState{});
    EXPECT_FALSE(std::filesystem::exists(files.state_file()));
    EXPECT_EQ(files.dir.names(), std::vector<std::string>{});
}

TEST_F(ConflictCopies, AStateThatCannotBeSavedLeavesTheCopy)
{
    testing::FaultPlan plan;
    // The copy is written before the state is saved, so this fault hits only the second step. The
    // result is a copy without a record, never a record that names a copy which was not written.
    plan.fail(FileOp::MakeDir, "sync", EIO);
    SyncState state;
    const auto written = write_conflict_copy(*client, state, remote, false, {.files = &plan.ops(), .clock = &files.clock});
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message(), "Input/output error (os error 5)");
    EXPECT_EQ(files.dir.names(), std::vector{"Passwords.conflict-" + files.now() + ".kdbx"});
}

TEST_F(ConflictCopies, MarkingResolvedAppendsTheSuffixOverAnyEarlierFile)
{
    const auto copy = files.dir / conflict_name(1);
    testing::write_file(copy, "new");
    testing::write_file(files.dir / conflict_name(1, ".resolved"), "old");
    const auto settled = mark_resolved(copy);
    ASSERT_TRUE(settled) << settled.error().message();
    EXPECT_EQ(*settled, files.dir / conflict_name(1, ".resolved"));
    EXPECT_EQ(testing::read_text(*settled), "new");
    EXPECT_EQ(files.dir.names(), std::vector{conflict_name(1, ".resolved")});

    // The copy has already been moved away, so a second call finds nothing to rename and hands the
    // error to its caller.
    EXPECT_EQ(mark_resolved(copy).error().os_code, ENOENT);
}

TEST_F(ConflictCopies, RetiringSettlesTheCopyAndPrunesOnlySettledCopies)
{
    for (int second : {1, 2, 3})
        testing::write_file(files.dir / conflict_name(second, ".resolved"), "settled");
    // None of these may be pruned: the first lacks the suffix, the second has no time stamp, the
    // third has a stamp without its seconds, and the last belongs to a database of another name.
    const std::string others[] = {
        conflict_name(4),  // another conflict, still waiting
        "Passwords.conflict-1.kdbx.resolved",  // the user's own files
        "Passwords.conflict-20250301T1015.000Z.kdbx.resolved",
        "Other.conflict-20250301T101500.000Z.kdbx.resolved",
    };
    for (const std::string& name : others)
        testing::write_file(files.dir / name, "x");
    testing::write_file(files.dir / conflict_name(5), "decided");

    // The client keeps two settled copies. Settling 5 makes four of them, 1, 2, 3 and 5, so 1 and
    // 2 are removed.
    retire_conflict_copy(*client, files.dir / conflict_name(5));
    std::vector<std::string> expected(std::begin(others), std::end(others));
    expected.push_back(conflict_name(3, ".resolved"));
    expected.push_back(conflict_name(5, ".resolved"));
    std::ranges::sort(expected);
    EXPECT_EQ(files.dir.names(), expected);

    // A copy the user deleted is no failure, and pruning still runs.
    const auto keep_one = client_keeping(1);
    // Copy 6 was never written. Keeping one now drops 3 and leaves 5, the newest.
    retire_conflict_copy(*keep_one, files.dir / conflict_name(6));
    EXPECT_FALSE(std::filesystem::exists(files.dir / conflict_name(3, ".resolved")));
    EXPECT_TRUE(std::filesystem::exists(files.dir / conflict_name(5, ".resolved")));
}

// Adds a saved state with several fields filled, so that a test can tell which of them clearing
// drops and which it keeps.
class RekeyedCopy : public ConflictCopies {
protected:
    // A state recording a conflict, with a last sync and a remote backup beside it.
    SyncState with_conflict(bool rekeyed) const
    {
        SyncState state;
        state.last_sync = SyncRecord{"\"v1\"", "ab", "20250301T101500.250Z"};
        state.remote_backups = {"Passwords.backup-20250301T101500.250Z.kdbx"};
        state.conflict = ConflictInfo{files.dir / conflict_name(7), "20250301T101507.000Z", rekeyed};
        testing::write_file(files.dir / conflict_name(7), "their copy");
        // EXPECT is used because an ASSERT macro returns without a value and so cannot stand in a
        // function that returns one.
        EXPECT_TRUE(save_sync_state(files.state_file(), state));
        return state;
    }
};

TEST_F(RekeyedCopy, OnlyARekeyedConflictIsAnswered)
{
    // This test has saved no state yet; that case and an ordinary conflict get the same answer.
    EXPECT_EQ(rekeyed_copy_path(files.state_file()).error().message(),
              "sync state: there is no changed-password copy waiting");
    with_conflict(false);
    EXPECT_EQ(rekeyed_copy_path(files.state_file()).error().message(),
              "sync state: there is no changed-password copy waiting");
    const SyncState state = with_conflict(true);
    EXPECT_EQ(rekeyed_copy_path(files.state_file()).value(), state.conflict);
}

TEST_F(RekeyedCopy, ClearingForgetsTheConflictAndTheLastSyncAndSettlesTheCopy)
{
    // Starts from the full state and drops just two fields below, so the comparison also proves
    // that the list of remote backups survives.
    SyncState expected = with_conflict(true);
    const auto cleared = clear_rekeyed_copy(*client);
    ASSERT_TRUE(cleared) << cleared.error().message();
    EXPECT_EQ(*cleared, SyncOutcome::Resolved{});
    expected.conflict.reset();
    expected.last_sync.reset();
    EXPECT_EQ(stored(), expected);
    EXPECT_TRUE(std::filesystem::exists(files.dir / conflict_name(7, ".resolved")));
    EXPECT_FALSE(std::filesystem::exists(files.dir / conflict_name(7)));
}

TEST_F(RekeyedCopy, AnOrdinaryConflictIsLeftAsItWas)
{
    const SyncState state = with_conflict(false);
    EXPECT_EQ(clear_rekeyed_copy(*client).error().message(), "sync state: there is no changed-password copy waiting");
    EXPECT_EQ(stored(), state);
    EXPECT_TRUE(std::filesystem::exists(files.dir / conflict_name(7)));
}

TEST_F(RekeyedCopy, AFailedSaveLeavesTheCopyWhereItIs)
{
    const SyncState state = with_conflict(true);
    testing::FaultPlan plan;
    // The state file is replaced by renaming a temporary file over it, so a failed rename keeps
    // the old state whole. The copy is settled only after the save, which is why it still has its
    // first name here.
    plan.fail(FileOp::Rename, ".tmp", EIO);
    EXPECT_EQ(clear_rekeyed_copy(*client, plan.ops()).error().message(), "Input/output error (os error 5)");
    EXPECT_EQ(stored(), state);
    EXPECT_TRUE(std::filesystem::exists(files.dir / conflict_name(7)));
}

TEST_F(RekeyedCopy, ClearingWaitsForTheStateLock)
{
    with_conflict(true);
    // While this thread holds the lock, the call on the other thread has to wait.
    std::optional<store::FileLock> held = lock_state_dir(files.state_file()).value();
    auto clearing = std::async(std::launch::async, [&] { return clear_rekeyed_copy(*client); });
    EXPECT_EQ(clearing.wait_for(200ms), std::future_status::timeout);
    // Loading the state does not take the lock, so it can be read here while the lock is held.
    EXPECT_TRUE(stored().conflict);
    // The lock must be given up before get(), which would otherwise wait for a call that is itself
    // waiting for this thread.
    held.reset();
    const auto cleared = clearing.get();
    ASSERT_TRUE(cleared) << cleared.error().message();
    EXPECT_FALSE(stored().conflict);
}

}  // namespace
}  // namespace tarnwick::sync
