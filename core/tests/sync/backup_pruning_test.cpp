/*
 * Checks which local backups survive pruning, given a number to keep and an optional protecting
 * time. The fixture writes backups one second apart, a client carries the keep count, and left()
 * reads the directory back as a list of seconds that the tests compare.
 */
#include "sync/backup_pruning.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "support/fault_plan.hpp"
#include "support/sync_fixture.hpp"

namespace tarnwick::sync {
namespace {

using system::FileOp;

// The second is padded to two digits, so stamps sort as text in time order: stamp(4) is
// "20250301T101504.000Z".
std::string stamp(int second)
{
    return fmt::format("20250301T1015{:02}.000Z", second);
}

std::string backup_name(int second)
{
    return "Passwords.backup-" + stamp(second) + ".kdbx";
}

class PruneBackups : public ::testing::Test {
protected:
    void make_backups(int count) const
    {
        for (int second = 0; second < count; ++second)
            testing::write_file(files.dir / backup_name(second), "old");
        testing::write_file(files.database(), "db");
    }
    // The seconds of the backups left.
    std::vector<int> left() const
    {
        // Probes each second a stamp can hold, so the list comes out in ascending order whatever
        // the directory's order.
        std::vector<int> seconds;
        for (int second = 0; second < 60; ++second)
            if (std::filesystem::exists(files.dir / backup_name(second)))
                seconds.push_back(second);
        return seconds;
    }
    std::shared_ptr<const Client> keeping(std::size_t keep) const
    {
        return testing::client_for("http://127.0.0.1:9/dav/Passwords.kdbx", files.database(), files.state_file(), keep);
    }

    testing::SyncFiles files;
};

TEST_F(PruneBackups, WithoutProtectionTheNewestAreKept)
{
    make_backups(12);
    prune_backups(*keeping(10), std::nullopt);
    EXPECT_EQ(left(), (std::vector{2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    prune_backups(*keeping(0), std::nullopt);
    EXPECT_EQ(left(), std::vector<int>{});
    EXPECT_EQ(files.dir.names(), std::vector<std::string>{"Passwords.kdbx"});
}

TEST_F(PruneBackups, TheProtectedCopyAndEveryOlderOneStay)
{
    make_backups(12);
    // Seconds 0 to 4 are guarded; of 5 to 11 the newest two stay, so 5 to 9 go.
    prune_backups(*keeping(2), stamp(4));
    EXPECT_EQ(left(), (std::vector{0, 1, 2, 3, 4, 10, 11}));
    prune_backups(*keeping(0), stamp(4));
    EXPECT_EQ(left(), (std::vector{0, 1, 2, 3, 4}));
    // However many there are.
    prune_backups(*keeping(0), stamp(59));
    EXPECT_EQ(left(), (std::vector{0, 1, 2, 3, 4}));
}

TEST_F(PruneBackups, AProtectingTimeWithoutItsCopyStillGuardsTheOlderOnes)
{
    make_backups(6);
    std::filesystem::remove(files.dir / backup_name(3));
    // Seconds 0 to 2 are older than the missing copy and stay; of 4 and 5 only the newest is kept.
    prune_backups(*keeping(1), stamp(3));
    EXPECT_EQ(left(), (std::vector{0, 1, 2, 5}));
}

TEST_F(PruneBackups, FailuresAreDroppedAndStopTheRemovals)
{
    make_backups(6);
    testing::FaultPlan plan;
    // Removal goes from the oldest up: 2 is deleted, 3 fails, and 4 is never tried although it was
    // due to go.
    plan.fail(FileOp::Remove, backup_name(3), EIO);
    prune_backups(*keeping(1), stamp(1), plan.ops());
    EXPECT_EQ(left(), (std::vector{0, 1, 3, 4, 5}));
    prune_backups(*keeping(1), std::nullopt, plan.ops());
    EXPECT_EQ(left(), (std::vector{3, 4, 5}));

    testing::FaultPlan unlistable;
    // Without a listing nothing is removed, though keeping none would otherwise drop 3, 4 and 5.
    unlistable.fail(FileOp::ListDir, "", EIO);
    prune_backups(*keeping(0), stamp(0), unlistable.ops());
    EXPECT_EQ(left(), (std::vector{3, 4, 5}));
}

}  // namespace
}  // namespace tarnwick::sync
