/*
 * Replaces a database file on disk in a temporary directory and checks what is left there: the new
 * bytes under the database's name, the previous file beside it under a name carrying the time
 * text, and no temporary file. The tests hand in a fixed time text, so the backup's name is known
 * beforehand, then compare contents, modes, inodes and the directory listing. To reach the copying
 * and failure paths, a FaultPlan is armed before the call and passed in through its ops(), which
 * makes a chosen file operation fail with a chosen errno.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>

#include "support/fault_plan.hpp"
#include "support/temp_dir.hpp"
#include "store/database_file_replacement.hpp"

namespace tarnwick::store {
namespace {

using system::FileOp;
using testing::bytes_of;

// The backup's name below contains this text, so the two constants have to change together.
constexpr std::string_view replacement_stamp = "20250301T101502.123Z";
constexpr std::string_view backup_name = "Passwords.backup-20250301T101502.123Z.kdbx";

// Two names in one directory with the same inode number are hard links to one file, which tells a
// linked backup from a copied one where equal contents could not.
ino_t inode_of(const std::filesystem::path& path)
{
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_ino;
}

// Googletest builds a new fixture object for each test, so the directory starts out empty and the
// full listings compared below hold just what the test itself made.
class ReplaceDatabaseFile : public ::testing::Test {
protected:
    std::filesystem::path database() const { return dir / "Passwords.kdbx"; }
    testing::TempDir dir;
};

TEST_F(ReplaceDatabaseFile, WithoutAPreviousFileCreatesItAndMakesNoBackup)
{
    const auto replaced = replace_database_file(database(), bytes_of("first"), replacement_stamp);
    ASSERT_TRUE(replaced) << replaced.error().message();
    // Success with an empty optional means that there was nothing to back up, which callers can
    // tell apart from an error.
    EXPECT_EQ(replaced.value(), std::nullopt);
    EXPECT_EQ(testing::read_text(database()), "first");
    EXPECT_EQ(dir.names(), std::vector<std::string>{"Passwords.kdbx"});
}

TEST_F(ReplaceDatabaseFile, KeepsThePreviousFileAsAHardLinkedBackup)
{
    // The mode 0640 differs from the 0600 of a newly written file, so the mode checks below can
    // tell which of the two files ended up under which name.
    testing::write_file(database(), "old", 0640);
    // The inode has to be read before the replacement, because afterwards this path names the new
    // file.
    const ino_t old_inode = inode_of(database());
    const auto replaced = replace_database_file(database(), bytes_of("new"), replacement_stamp);
    ASSERT_TRUE(replaced) << replaced.error().message();
    EXPECT_EQ(replaced.value(), dir / backup_name);
    EXPECT_EQ(testing::read_text(database()), "new");
    EXPECT_EQ(testing::read_text(dir / backup_name), "old");
    // The same inode shows that the old file itself got the second name, without its bytes being
    // copied; its mode 0640 comes along for the same reason.
    EXPECT_EQ(inode_of(dir / backup_name), old_inode);
    EXPECT_EQ(testing::mode_of(dir / backup_name), 0640u);
    // The new file does not inherit the old one's mode: 0640 becomes 0600.
    EXPECT_EQ(testing::mode_of(database()), 0600u);
    EXPECT_EQ(dir.names(), (std::vector<std::string>{std::string(backup_name), "Passwords.kdbx"}));
}

// Two replacements within one millisecond: the later backup takes the next free millisecond, so
// that the names still sort in the order the copies were made.
TEST_F(ReplaceDatabaseFile, TheSameTimeTextAgainTakesTheNextFreeMillisecond)
{
    testing::write_file(database(), "v1");
    // Each round backs up what the round before it wrote: v1 goes to .123, v2 finds that taken and
    // goes to .124, v3 goes to .125, and v4 is left as the database.
    for (const std::string_view text : {"v2", "v3", "v4"})
        ASSERT_TRUE(replace_database_file(database(), bytes_of(text), replacement_stamp));
    EXPECT_EQ(testing::read_text(database()), "v4");
    EXPECT_EQ(testing::read_text(dir / backup_name), "v1");
    EXPECT_EQ(testing::read_text(dir / "Passwords.backup-20250301T101502.124Z.kdbx"), "v2");
    EXPECT_EQ(testing::read_text(dir / "Passwords.backup-20250301T101502.125Z.kdbx"), "v3");
    // Across the second, the minute and the year.
    testing::TempDir late;
    testing::write_file(late / "Passwords.kdbx", "old");
    // Starting at .998, the second round takes .999 and the third has to carry through seconds,
    // minutes, hours, day, month and year, giving 20260101T000000.000Z. Merely adding one to the
    // last digits would not give a valid time text here.
    for (int i = 0; i < 3; ++i) {
        const auto replaced = replace_database_file(late / "Passwords.kdbx", bytes_of("new"), "20251231T235959.998Z");
        ASSERT_TRUE(replaced) << replaced.error().message();
    }
    EXPECT_EQ(late.names(), (std::vector<std::string>{"Passwords.backup-20251231T235959.998Z.kdbx",
                                                      "Passwords.backup-20251231T235959.999Z.kdbx",
                                                      "Passwords.backup-20260101T000000.000Z.kdbx", "Passwords.kdbx"}));
}

// The same with a copy where the file system has no hard links.
TEST_F(ReplaceDatabaseFile, WithoutHardLinksTheSameTimeTextAgainTakesTheNextMillisecondToo)
{
    testing::write_file(database(), "v1");
    testing::FaultPlan plan;
    // On Linux, link() answers EPERM where the file system has no hard links; the replacement has
    // to take this as a reason to copy and not as a failure.
    plan.fail(FileOp::HardLink, "Passwords.kdbx", EPERM);
    ASSERT_TRUE(replace_database_file(database(), bytes_of("v2"), replacement_stamp, plan.ops()));
    // Armed again so that the second replacement goes by way of the copy as well; there the taken
    // name has to be noticed by the copying step, not by link().
    plan.fail(FileOp::HardLink, "Passwords.kdbx", EPERM);
    const auto second = replace_database_file(database(), bytes_of("v3"), replacement_stamp, plan.ops());
    ASSERT_TRUE(second) << second.error().message();
    EXPECT_EQ(second.value(), dir / "Passwords.backup-20250301T101502.124Z.kdbx");
    EXPECT_EQ(testing::read_text(dir / "Passwords.backup-20250301T101502.124Z.kdbx"), "v2");
    EXPECT_EQ(testing::read_text(database()), "v3");
}

TEST_F(ReplaceDatabaseFile, WithoutHardLinksTheBackupIsAFullCopyWithMode0600)
{
    // The old file is readable by others, so the 0600 checked below shows that the copy gets its
    // own mode and not the 0644 of its source.
    testing::write_file(database(), "old", 0644);
    testing::FaultPlan plan;
    plan.fail(FileOp::HardLink, "Passwords.kdbx", EPERM);
    const auto replaced = replace_database_file(database(), bytes_of("new"), replacement_stamp, plan.ops());
    ASSERT_TRUE(replaced) << replaced.error().message();
    EXPECT_EQ(testing::read_text(dir / backup_name), "old");
    EXPECT_NE(inode_of(dir / backup_name), inode_of(database()));
    EXPECT_EQ(testing::mode_of(dir / backup_name), 0600u);
    EXPECT_EQ(testing::read_text(database()), "new");
    EXPECT_EQ(dir.names(), (std::vector<std::string>{std::string(backup_name), "Passwords.kdbx"}));
}

TEST_F(ReplaceDatabaseFile, AFailedCopyOrRenameLeavesTheDatabaseAndNoTemporaryFile)
{
    // `op` fails on a file whose name contains `part`; `backup_stays` tells whether the failure
    // comes late enough for the backup to be complete.
    struct Case {
        FileOp op;
        std::string part;
        bool backup_stays;
    };
    // A failed write, sync or read leaves no backup behind. The rename comes after the backup is
    // made, so when it fails the backup remains next to the unchanged database.
    const Case cases[] = {
        {FileOp::Write, ".tmp", false},
        {FileOp::Sync, ".tmp", false},
        {FileOp::Read, "Passwords.kdbx", false},  // reading the old file for the copy
        {FileOp::Rename, ".tmp", true},
    };
    for (const Case& c : cases) {
        // A directory for each case, so that a backup left by one cannot push the next one's
        // backup to a later millisecond.
        const testing::TempDir here;
        testing::write_file(here / "Passwords.kdbx", "old");
        testing::FaultPlan plan;
        // The failed link forces the copy; with a working hard link the old file would not have to
        // be read and the Read case would have nothing to fail.
        plan.fail(FileOp::HardLink, "Passwords.kdbx", EXDEV).fail(c.op, c.part, EIO);
        const auto replaced = replace_database_file(here / "Passwords.kdbx", bytes_of("new"), replacement_stamp, plan.ops());
        ASSERT_FALSE(replaced);
        EXPECT_TRUE(replaced.error().message().starts_with("Input/output error (os error 5)"));
        EXPECT_EQ(testing::read_text(here / "Passwords.kdbx"), "old");
        std::vector<std::string> expected{"Passwords.kdbx"};
        // The backup goes in front because the listing is sorted and ".backup" comes before
        // ".kdbx".
        if (c.backup_stays)
            expected.insert(expected.begin(), std::string(backup_name));
        EXPECT_EQ(here.names(), expected) << static_cast<int>(c.op);
    }
}

TEST_F(ReplaceDatabaseFile, AFailedFlushAfterTheRenameIsReportedWithTheFileInPlace)
{
    testing::write_file(database(), "old");
    testing::FaultPlan plan;
    // Turns true at the rename, so the syncs before it succeed and the ones after it fail. Failing
    // every sync would stop the replacement while the old file was still in place.
    bool renamed = false;
    plan.before_each([&](const system::FileCall& call) -> std::optional<int> {
        renamed = renamed || call.op == FileOp::Rename;
        if (renamed && call.op == FileOp::Sync)
            return EIO;
        return std::nullopt;
    });
    // This variant counts the replacement as done once the new file has its name, and hands back
    // the flush error beside the backup's path.
    const auto in_place = replace_database_file_in_place(database(), bytes_of("new"), replacement_stamp, plan.ops());
    ASSERT_TRUE(in_place);
    ASSERT_TRUE(in_place->unflushed);
    EXPECT_EQ(in_place->unflushed->message(), "Input/output error (os error 5)");
    EXPECT_EQ(in_place->backup, dir / backup_name);
    EXPECT_EQ(testing::read_text(database()), "new");

    // Without the reset the next call's first sync would fail before its rename, and the old
    // contents would stay.
    renamed = false;
    // Here the same failure is the result's error, although "newer" is already in place: an error
    // from this function does not mean that the database is unchanged.
    const auto replaced = replace_database_file(database(), bytes_of("newer"), "20250301T101503.000Z", plan.ops());
    ASSERT_FALSE(replaced);
    EXPECT_EQ(replaced.error().message(), "Input/output error (os error 5)");
    EXPECT_EQ(testing::read_text(database()), "newer");
}

TEST_F(ReplaceDatabaseFile, APathWithoutAParentIsRefused)
{
    // A bare file name has an empty parent path, so there is no directory to put the backup in;
    // the error names the path as it was given.
    const auto replaced = replace_database_file("Passwords.kdbx", bytes_of("x"), replacement_stamp);
    ASSERT_FALSE(replaced);
    EXPECT_EQ(replaced.error().message(), "Passwords.kdbx has no parent directory");
}

}  // namespace
}  // namespace tarnwick::store
