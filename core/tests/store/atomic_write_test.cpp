#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

#include "support/fault_plan.hpp"
#include "support/temp_dir.hpp"
#include "store/atomic_write.hpp"

namespace tarnwick::store {
namespace {

using system::FileOp;
using testing::bytes_of;

bool is_temp_name(const std::string& name)
{
    if (name.size() != 10 || !name.starts_with(".tmp"))
        return false;
    return std::ranges::all_of(name.substr(4), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
}

// The path of the temporary file the writer opened (the first Open of a ".tmp" name).
std::filesystem::path temp_path_of(const testing::FaultPlan& plan)
{
    for (const auto& call : plan.calls()) {
        if (call.op == FileOp::Open && is_temp_name(call.path.filename().string()))
            return call.path;
    }
    return {};
}

TEST(WriteAtomic, ReplacesTheTargetWithMode0600AndLeavesNoTemporaryFile)
{
    const testing::TempDir dir;
    testing::write_file(dir / "config.toml", "old", 0644);
    testing::FaultPlan plan;
    ASSERT_TRUE(write_atomic(dir / "config.toml", bytes_of("new contents"), plan.ops()));
    EXPECT_EQ(testing::read_text(dir / "config.toml"), "new contents");
    EXPECT_EQ(testing::mode_of(dir / "config.toml"), 0600u);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"config.toml"});
    EXPECT_TRUE(is_temp_name(temp_path_of(plan).filename().string()));
    EXPECT_EQ(temp_path_of(plan).parent_path(), dir.path());
    EXPECT_EQ(plan.count(FileOp::Sync), 2);  // the file, then its directory

    ASSERT_TRUE(write_atomic(dir / "fresh", bytes_of("")));
    EXPECT_EQ(testing::read_text(dir / "fresh"), "");
}

TEST(WriteAtomic, ABareFileNameHasNoParentDirectory)
{
    const auto written = write_atomic("config.toml", bytes_of("x"));
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message(), "config.toml has no parent directory");
    EXPECT_EQ(written.error().os_code, EINVAL);
    EXPECT_FALSE(std::filesystem::exists("config.toml"));
}

TEST(WriteAtomic, AMissingDirectoryIsNotCreated)
{
    const testing::TempDir dir;
    testing::FaultPlan plan;
    const auto written = write_atomic(dir / "gone" / "config.toml", bytes_of("x"), plan.ops());
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message(),
              "No such file or directory (os error 2) at path \"" + temp_path_of(plan).string() + "\"");
    EXPECT_FALSE(std::filesystem::exists(dir / "gone"));
}

TEST(WriteAtomic, EveryFailedStepRemovesTheTemporaryFileAndLeavesTheTarget)
{
    struct Case {
        FileOp op;
        std::string part;
        bool quoted;  // the text names the temporary file
    };
    const Case cases[] = {
        {FileOp::Write, ".tmp", true},
        {FileOp::Sync, ".tmp", false},
        {FileOp::Rename, ".tmp", false},
    };
    for (const Case& c : cases) {
        const testing::TempDir dir;
        testing::write_file(dir / "state.toml", "old");
        testing::FaultPlan plan;
        plan.fail(c.op, c.part, EIO);
        const auto written = write_atomic(dir / "state.toml", bytes_of("new"), plan.ops());
        ASSERT_FALSE(written);
        const std::string expected = "Input/output error (os error 5)";
        EXPECT_EQ(written.error().message(),
                  c.quoted ? expected + " at path \"" + temp_path_of(plan).string() + "\"" : expected);
        EXPECT_EQ(testing::read_text(dir / "state.toml"), "old");
        EXPECT_EQ(dir.names(), std::vector<std::string>{"state.toml"});
    }
}

TEST(WriteAtomic, AFailedDirectoryFlushIsAnsweredWithTheNewContentsInPlace)
{
    const testing::TempDir dir;
    testing::FaultPlan only_dir;
    only_dir.before_each([&](const system::FileCall& call) -> std::optional<int> {
        if (call.op == FileOp::Sync && call.path == dir.path())
            return EIO;
        return std::nullopt;
    });
    const auto written = write_atomic(dir / "state.toml", bytes_of("new"), only_dir.ops());
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message(), "Input/output error (os error 5)");
    EXPECT_EQ(testing::read_text(dir / "state.toml"), "new");
}

TEST(WriteAtomic, TakenTemporaryNamesAreDrawnAgainUntilItGivesUp)
{
    const testing::TempDir dir;
    testing::FaultPlan plan;
    plan.fail(FileOp::Open, ".tmp", EEXIST, 2).fail(FileOp::Open, ".tmp", EADDRINUSE, 1);
    ASSERT_TRUE(write_atomic(dir / "a", bytes_of("x"), plan.ops()));
    EXPECT_EQ(plan.count(FileOp::Open), 5);  // four tries, then the directory for its flush

    testing::FaultPlan full;
    full.fail(FileOp::Open, ".tmp", EEXIST);
    const auto written = write_atomic(dir / "b", bytes_of("x"), full.ops());
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message(), "too many temporary files exist at path \"" + dir.path().string() + "\"");
    EXPECT_EQ(written.error().os_code, EEXIST);
    EXPECT_EQ(full.count(FileOp::Open), 65536);
}

TEST(WriteNewAtomic, RefusesAnExistingTarget)
{
    const testing::TempDir dir;
    testing::write_file(dir / "copy.kdbx", "mine", 0644);
    const auto written = write_new_atomic(dir / "copy.kdbx", bytes_of("theirs"));
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message(), "File exists (os error 17)");
    EXPECT_EQ(testing::read_text(dir / "copy.kdbx"), "mine");
    EXPECT_EQ(testing::mode_of(dir / "copy.kdbx"), 0644u);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"copy.kdbx"});

    ASSERT_TRUE(write_new_atomic(dir / "new.kdbx", bytes_of("fresh")));
    EXPECT_EQ(testing::read_text(dir / "new.kdbx"), "fresh");
    EXPECT_EQ(testing::mode_of(dir / "new.kdbx"), 0600u);
}

TEST(WriteNewAtomic, FallsBackToLinkAndRemoveWhereTheNoReplaceRenameIsRefused)
{
    const testing::TempDir dir;
    testing::FaultPlan plan;
    plan.fail(FileOp::RenameNoReplace, ".tmp", EINVAL);
    ASSERT_TRUE(write_new_atomic(dir / "a", bytes_of("one"), plan.ops()));
    ASSERT_TRUE(write_new_atomic(dir / "b", bytes_of("two"), plan.ops()));
    EXPECT_EQ(plan.count(FileOp::RenameNoReplace), 2);  // EINVAL is asked again every time
    EXPECT_EQ(plan.count(FileOp::HardLink), 2);
    EXPECT_EQ(testing::read_text(dir / "a"), "one");
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"a", "b"}));

    const auto again = write_new_atomic(dir / "a", bytes_of("three"), plan.ops());
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message(), "File exists (os error 17)");
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"a", "b"}));
}

TEST(WriteNewAtomic, ASystemWithoutTheNoReplaceRenameIsRememberedForTheRun)
{
    const testing::TempDir dir;
    testing::FaultPlan plan;
    plan.fail(FileOp::RenameNoReplace, ".tmp", ENOSYS);
    ASSERT_TRUE(write_new_atomic(dir / "a", bytes_of("one"), plan.ops()));
    ASSERT_TRUE(write_new_atomic(dir / "b", bytes_of("two"), plan.ops()));
    EXPECT_EQ(plan.count(FileOp::RenameNoReplace), 1);
    EXPECT_EQ(testing::read_text(dir / "b"), "two");
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"a", "b"}));
}

TEST(SyncParentDir, FlushesTheDirectoryOrSaysWhyNot)
{
    const testing::TempDir dir;
    EXPECT_TRUE(sync_parent_dir(dir / "anything"));
    EXPECT_EQ(sync_parent_dir("name").error().message(), "name has no parent directory");
    EXPECT_EQ(sync_parent_dir(dir / "gone" / "x").error().message(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace tarnwick::store
