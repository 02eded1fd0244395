/*
 * Checks how the dated copies beside a database are named, listed and pruned. A copy's name is the
 * database's base name, a marker such as "backup" or "conflict", the time text and the extension,
 * optionally with a further suffix; listing recognises copies by this form alone. Pruning works on
 * the same list, oldest first, and removes what exceeds the count to keep. The time text has a
 * fixed width, so the order of the names is the order in time.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include <fmt/format.h>

#include "support/fault_plan.hpp"
#include "support/temp_dir.hpp"
#include "store/side_copies.hpp"

namespace tarnwick::store {
namespace {

using system::FileOp;

constexpr std::string_view copy_stamp = "20250301T101500.250Z";

// The text from the last dot on goes behind the time text: "archive.tar.kdbx" keeps "archive.tar"
// in front. In ".hidden" the last dot is the first character, so the part in front is empty and
// the copy's name begins with the marker's dot. Without a dot nothing follows the time text.
TEST(SideCopyName, SplitsTheNameAtItsLastDot)
{
    struct Case {
        std::string_view name;
        std::string_view marker;
        std::string_view expected;
    };
    const Case cases[] = {
        {"Passwords.kdbx", "backup", "Passwords.backup-20250301T101500.250Z.kdbx"},
        {"archive.tar.kdbx", "backup", "archive.tar.backup-20250301T101500.250Z.kdbx"},
        {"vault", "backup", "vault.backup-20250301T101500.250Z"},
        {".hidden", "backup", ".backup-20250301T101500.250Z.hidden"},
        {"Passwords.kdbx", "conflict", "Passwords.conflict-20250301T101500.250Z.kdbx"},
        {"", "backup", ".backup-20250301T101500.250Z"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(side_copy_name(c.name, c.marker, copy_stamp), c.expected) << c.name;
}

TEST(BackupPath, LiesInTheDatabasesDirectory)
{
    EXPECT_EQ(backup_path("/home/u/Passwords.kdbx", copy_stamp), "/home/u/Passwords.backup-20250301T101500.250Z.kdbx");
    EXPECT_EQ(backup_path("/home/u/vault", copy_stamp), "/home/u/vault.backup-20250301T101500.250Z");
    // Bytes that are not UTF-8 become U+FFFD in the copy's name.
    EXPECT_EQ(backup_path("/d/P\xff.kdbx", copy_stamp), "/d/P\xEF\xBF\xBD.backup-20250301T101500.250Z.kdbx");
}

// With n = 3 and the defaults this gives "Passwords.backup-20250301T101503.000Z.kdbx". The number
// fills the seconds, so it has to stay within 0 to 59 to form a time text, and its padding to two
// digits makes the names sort by n.
std::string copy_name(int n, std::string_view marker = "backup", std::string_view base = "Passwords",
                      std::string_view tail = ".kdbx")
{
    return fmt::format("{}.{}-20250301T1015{:02}.000Z{}", base, marker, n, tail);
}

class SideCopies : public ::testing::Test {
protected:
    std::filesystem::path database() const { return dir / "Passwords.kdbx"; }
    // Twelve backup copies made at seconds 0 to 11, written in a shuffled order.
    void make_backups(int count)
    {
        // For a count of 12 this writes 11, 9, down to 1, and the second loop 10, 8, down to 0.
        // The files' own times thus disagree with their names, and pruning by modification time
        // would remove the wrong ones.
        for (int i = count - 1; i >= 0; i -= 2)
            testing::write_file(dir / copy_name(i), "old");
        for (int i = count - 2; i >= 0; i -= 2)
            testing::write_file(dir / copy_name(i), "old");
    }

    testing::TempDir dir;
};

TEST_F(SideCopies, PruningRemovesTheOldestBeyondTheCountAndAnswersThem)
{
    make_backups(12);
    testing::write_file(database(), "db");
    const auto removed = prune_side_copies(database(), "backup", "", 10);
    ASSERT_TRUE(removed) << removed.error().message();
    // Twelve copies less the ten to keep leaves two to remove, seconds 0 and 1, answered oldest
    // first.
    EXPECT_EQ(removed.value(), (std::vector{dir / copy_name(0), dir / copy_name(1)}));
    EXPECT_EQ(list_side_copies(database(), "backup", "").value().size(), 10u);
    EXPECT_EQ(list_side_copies(database(), "backup", "").value().front(), dir / copy_name(2));

    // With exactly ten left nothing exceeds the count, which is a success with an empty list.
    EXPECT_EQ(prune_side_copies(database(), "backup", "", 10).value(), std::vector<std::filesystem::path>{});
    // A count of zero removes the remaining copies too, but not the database itself, as the
    // listing below shows.
    EXPECT_EQ(prune_side_copies(database(), "backup", "", 0).value().size(), 10u);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"Passwords.kdbx"});
}

TEST_F(SideCopies, OnlyThisDatabasesCopiesOfTheKindAreListed)
{
    make_backups(2);
    // Near misses of the backup form: another marker, an added suffix, another base name, another
    // extension, and time texts that are too short, too long, hold a letter in place of a digit or
    // are missing. Two of them are copies of another kind and have to turn up when that kind is
    // asked for.
    const std::string others[] = {
        copy_name(3, "conflict"),
        copy_name(4, "conflict", "Passwords", ".kdbx.resolved"),
        copy_name(5, "backup", "Other"),
        copy_name(6, "backup", "Passwords", ".kdb"),
        copy_name(7, "backup", "Passwords", ".kdbx.resolved"),
        // A user's own files that merely look like copies.
        "Passwords.backup-1.kdbx",
        "Passwords.backup-20250301T101500.250Z-mine.kdbx",
        "Passwords.backup-2025030XT101500.250Z.kdbx",
        "Passwords.backup-.kdbx",
        "Passwords.kdbx",
    };
    for (const std::string& name : others)
        testing::write_file(dir / name, "x");
    std::filesystem::create_directory(dir / copy_name(8));  // only the name counts

    EXPECT_EQ(list_side_copies(database(), "backup", "").value(),
              (std::vector{dir / copy_name(0), dir / copy_name(1), dir / copy_name(8)}));
    EXPECT_EQ(list_side_copies(database(), "conflict", "").value(), std::vector{dir / copy_name(3, "conflict")});
    EXPECT_EQ(list_side_copies(database(), "conflict", ".resolved").value(),
              std::vector{dir / copy_name(4, "conflict", "Passwords", ".kdbx.resolved")});

    // The directory counts as a copy by its name, so it is taken away before the pruning to zero
    // below, which would otherwise try to remove it.
    std::filesystem::remove(dir / copy_name(8));
    ASSERT_TRUE(prune_side_copies(database(), "backup", "", 0));
    for (const std::string& name : others)
        EXPECT_TRUE(std::filesystem::exists(dir / name)) << name;
}

TEST_F(SideCopies, ANameWithoutADotHasCopiesWithoutAnExtension)
{
    testing::write_file(dir / "vault.backup-20250301T101500.250Z", "x");
    // For a database without an extension, the time text has to end the name, so this one belongs
    // to "vault.kdbx" and not to "vault".
    testing::write_file(dir / "vault.backup-20250301T101500.250Z.kdbx", "x");
    EXPECT_EQ(list_side_copies(dir / "vault", "backup", "").value(),
              std::vector{dir / "vault.backup-20250301T101500.250Z"});
}

TEST_F(SideCopies, FailuresAreAnswered)
{
    const auto bare = list_side_copies("Passwords.kdbx", "backup", "");
    ASSERT_FALSE(bare);
    EXPECT_EQ(bare.error().message(), "Passwords.kdbx has no parent directory");

    // A missing directory is an error and not an empty list, so it cannot be mistaken for a
    // database without copies.
    const auto missing = list_side_copies(dir / "gone" / "Passwords.kdbx", "backup", "");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "No such file or directory (os error 2)");

    make_backups(4);
    testing::FaultPlan plan;
    // Keeping one of four makes seconds 0, 1 and 2 due, in this order. Failing the middle one
    // shows both that the removal before it stands and that pruning stops instead of going on to
    // 2.
    plan.fail(FileOp::Remove, copy_name(1), EACCES);
    const auto stopped = prune_side_copies(database(), "backup", "", 1, plan.ops());
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().message(), "Permission denied (os error 13)");
    // The first was removed, the one that failed and the rest stay.
    EXPECT_EQ(dir.names(), (std::vector{copy_name(1), copy_name(2), copy_name(3)}));
}

}  // namespace
}  // namespace tarnwick::store
