/*
 * Pins the text log of merges: where it lies, how a report reads, and what appending does to the
 * files on disk. The first two tests need no file at all; the fixture tests append to real files
 * in a temporary directory and compare text, size and mode. Where a failure is wanted, the
 * operations of a FaultPlan are passed in as the last argument, and the returned error is checked.
 */
#include "sync/merge_log.hpp"

#include <gtest/gtest.h>

#include "support/fault_plan.hpp"
#include "support/temp_dir.hpp"

namespace tarnwick::sync {
namespace {

using system::FileOp;

constexpr std::string_view when = "20250301T101500.250Z";

TEST(MergeLog, LiesBesideTheStateFile)
{
    // The state file's extension is replaced, not added to, so each state file has its own log
    // under the same stem.
    EXPECT_EQ(merge_log_path("/s/sync/0123456789abcdef.toml"), "/s/sync/0123456789abcdef.merge.log");
}

TEST(MergeLog, ReportLines)
{
    struct Case {
        MergeSummary summary;
        std::string_view report;
    };
    // The number in the first line counts changes only: one warning and no change still reads "0
    // changes". Exactly one change takes the singular, and warnings follow all the changes.
    const Case cases[] = {
        {{}, "20250301T101500.250Z merged remote \"v7\": 0 changes\n"},
        {{{}, {"icon 3 missing"}},
         "20250301T101500.250Z merged remote \"v7\": 0 changes\n  warning: icon 3 missing\n"},
        {{{"entry Bank: password"}, {}}, "20250301T101500.250Z merged remote \"v7\": 1 change\n  entry Bank: password\n"},
        {{{"a", "b"}, {"w1", "w2"}},
         "20250301T101500.250Z merged remote \"v7\": 2 changes\n  a\n  b\n  warning: w1\n  warning: w2\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(merge_report(when, "\"v7\"", c.summary), c.report);
}

class MergeLogFile : public ::testing::Test {
protected:
    // TempDir does not hold "sync" yet, so a test that appends without calling fill() first also
    // exercises the making of the directory.
    std::filesystem::path log() const { return dir / "sync" / "0123456789abcdef.merge.log"; }
    std::filesystem::path older() const { return dir / "sync" / "0123456789abcdef.merge.log.1"; }
    void fill(const std::filesystem::path& path, std::size_t size) const
    {
        std::filesystem::create_directories(path.parent_path());
        testing::write_file(path, std::string(size, 'x'), 0600);
    }

    testing::TempDir dir;
    const MergeSummary summary{{"one"}, {}};
};

TEST_F(MergeLogFile, ReportsAreAppendedToAPrivateLogMadeWithItsDirectory)
{
    ASSERT_TRUE(append_merge_log(log(), when, "\"v1\"", summary));
    // The version goes into the line as given, whether a quoted ETag or a bare HTTP date, and an
    // empty summary still gets its line.
    ASSERT_TRUE(append_merge_log(log(), "20250301T101600.000Z", "Sat, 01 Mar 2025 10:16:00 GMT", {}));
    EXPECT_EQ(testing::read_text(log()),
              "20250301T101500.250Z merged remote \"v1\": 1 change\n  one\n"
              "20250301T101600.000Z merged remote Sat, 01 Mar 2025 10:16:00 GMT: 0 changes\n");
    EXPECT_EQ(testing::mode_of(log()), 0600);
}

TEST_F(MergeLogFile, ALogAbove1MiBTurnsOverBeforeTheNextReport)
{
    // Exactly at the limit the log stays and grows. The 3 bytes in the older file are a marker:
    // they would be gone if a turnover had happened.
    fill(log(), merge_log_rotation_size);
    fill(older(), 3);
    ASSERT_TRUE(append_merge_log(log(), when, "\"v1\"", summary));
    EXPECT_EQ(std::filesystem::file_size(log()), merge_log_rotation_size + merge_report(when, "\"v1\"", summary).size());
    EXPECT_EQ(std::filesystem::file_size(older()), 3u);

    // One byte more turns the log over: it takes the older file's place, marker and all, and the
    // new log begins with this report alone.
    fill(log(), merge_log_rotation_size + 1);
    ASSERT_TRUE(append_merge_log(log(), when, "\"v2\"", summary));
    EXPECT_EQ(testing::read_text(log()), merge_report(when, "\"v2\"", summary));
    EXPECT_EQ(std::filesystem::file_size(older()), merge_log_rotation_size + 1);
}

TEST_F(MergeLogFile, AFailedTurnOverWritesNothing)
{
    fill(log(), merge_log_rotation_size + 1);
    testing::FaultPlan plan;
    // The rename comes before the write, and its failure ends the call. Appending anyway would let
    // the log grow past its limit, so the size must be unchanged.
    plan.fail(FileOp::Rename, "merge.log", EIO);
    EXPECT_EQ(append_merge_log(log(), when, "\"v1\"", summary, plan.ops()).error().message(),
              "Input/output error (os error 5)");
    EXPECT_EQ(std::filesystem::file_size(log()), merge_log_rotation_size + 1);
    EXPECT_FALSE(std::filesystem::exists(older()));
}

TEST_F(MergeLogFile, FailuresAreAnswered)
{
    testing::FaultPlan plan;
    plan.fail(FileOp::Write, "merge.log", ENOSPC);
    EXPECT_EQ(append_merge_log(log(), when, "\"v1\"", summary, plan.ops()).error().os_code, ENOSPC);
    testing::FaultPlan no_dir;
    // The directory is made through the same replaceable operations, so its failure comes back
    // with its own error code.
    no_dir.fail(FileOp::MakeDir, "sync", EIO);
    EXPECT_EQ(append_merge_log(log(), when, "\"v1\"", summary, no_dir.ops()).error().os_code, EIO);
}

}  // namespace
}  // namespace tarnwick::sync
