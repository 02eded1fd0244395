// Taking over a copy whose master key was changed elsewhere, checked in the saved file.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>

#include "support/fault_plan.hpp"
#include "support/open_vault_probe.hpp"
#include "support/vault_on_disk.hpp"
#include "store/digest.hpp"
#include "vault/open/change.hpp"
#include "vault/open/copy_merge.hpp"

namespace tarnwick::vault {
namespace {

using kdbxmill::Database;
using kdbxmill::Result;
using testing::password_key;

// Differs from the test password, so opening a saved file with one or the other tells whose key it
// was written under.
constexpr std::string_view their_password = "changed elsewhere";

// Encodes into memory, so a copy never appears in the vault's directory, whose listing one of the
// tests compares. A failed save is recorded as a test failure and whatever bytes there are still
// come back.
std::vector<std::uint8_t> encoded(const Database& db, std::string_view password)
{
    std::vector<std::uint8_t> bytes;
    EXPECT_TRUE(db.save(bytes, password_key(password)));
    return bytes;
}

// Searches the database's map of groups rather than the children of its root group.
bool has_group(const Database& db, std::string_view name)
{
    return std::ranges::any_of(db.groups, [&](const auto& item) { return item.second.name == name; });
}

class CopyMergeTest : public ::testing::Test {
protected:
    CopyMergeTest() : vault(disk.open()) {}

    // The file as another device left it after changing the master password: the same database
    // with a group of its own.
    std::vector<std::uint8_t> their_copy()
    {
        // Starts from the saved file and not from a new small_database(), because merge_copy
        // refuses a copy whose root group differs.
        Database theirs = disk.reopened();
        theirs.root_group_mut().add_group()->name = "Theirs";
        return encoded(theirs, their_password);
    }
    Result<kdbxmill::MergeLog, VaultError> merge(std::span<const std::uint8_t> copy, std::string_view password)
    {
        // A save names its backup copy by the time, so each merge gets a second of its own.
        disk.clock.advance(std::chrono::seconds(1));
        return merge_copy(vault, copy, password, no_key_file);
    }

    // Declared before vault, because members are built in this order and the constructor opens the
    // vault from disk.
    testing::VaultOnDisk disk;
    OpenVault vault;
    const KeyFileSource no_key_file = KeyFileSource::none();
};

TEST_F(CopyMergeTest, BothSidesChangesAreKeptAndTheCopysKeyAdopted)
{
    const std::vector<std::uint8_t> copy = their_copy();
    disk.clock.advance(std::chrono::seconds(1));
    // The copy was encoded before this change, so neither side has the other's group and the merge
    // has to bring the two together.
    ASSERT_TRUE(with_change(vault, [](Database& db) {
        db.root_group_mut().add_group()->name = "Mine";
        return Result<void, VaultError>{};
    }));
    const auto log = merge(copy, their_password);
    ASSERT_TRUE(log) << log.error().message();
    EXPECT_FALSE(log->events.empty());

    EXPECT_EQ(testing::read_database(disk.database()), std::nullopt);  // no longer under the old password
    const Database saved = disk.reopened(their_password);
    EXPECT_TRUE(has_group(saved, "Mine"));
    EXPECT_TRUE(has_group(saved, "Theirs"));
    EXPECT_TRUE(vault.database() == saved);
    // The digest the vault remembers must be that of the merged file and not of the file it
    // replaced.
    EXPECT_EQ(vault.file_sha256(), store::sha256_hex(system::read_file(disk.database()).value()));
    EXPECT_EQ(open_vault_composite_key(vault).value(), password_key(their_password).composite_key().value());
    // The vault now holds the copy's composite key without a password text. The change below shows
    // that this is enough to save with.
    EXPECT_FALSE(vault.key().password);

    // The next change is written with the copy's password.
    disk.clock.advance(std::chrono::seconds(1));
    ASSERT_TRUE(with_change(vault, [](Database& db) {
        testing::set_first_title(db, "After the merge");
        return Result<void, VaultError>{};
    }));
    EXPECT_EQ(testing::first_title(disk.reopened(their_password)), "After the merge");
}

TEST_F(CopyMergeTest, WhereBothChangedAnEntryInTheSameSecondTheCopysVersionStays)
{
    const kdbxmill::EntryId entry = testing::first_entry(vault.database());
    // Cut to whole seconds and set on both sides, so the times are equal and cannot decide which
    // title is newer.
    const kdbxmill::Timestamp same = disk.clock.now().whole_seconds();
    Database theirs = disk.reopened();
    testing::set_first_title(theirs, "Their title");
    theirs.entries.at(entry).times.last_modification = same;
    const std::vector<std::uint8_t> copy = encoded(theirs, their_password);
    // Edited straight in the open database, so that the test can choose the modification time
    // itself.
    testing::set_first_title(testing::database_of(vault), "My title");
    testing::database_of(vault).entries.at(entry).times.last_modification = same;

    const auto log = merge(copy, their_password);
    ASSERT_TRUE(log) << log.error().message();
    // A tie settled without the help of the times loses one side's edit, so it has to be reported.
    EXPECT_FALSE(log->warnings.empty());
    EXPECT_EQ(testing::first_title(disk.reopened(their_password)), "Their title");
}

TEST_F(CopyMergeTest, ACopyOfAnotherDatabaseChangesNothingAndTakesNoLock)
{
    // Each small_database() has a root group of its own, so this is a different database even
    // though its contents look alike.
    const std::vector<std::uint8_t> other = encoded(testing::small_database(), their_password);
    const Database before = vault.database().clone_deep();
    const auto refused = merge(other, their_password);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().is<VaultError::Merge>());
    EXPECT_EQ(refused.error().message(), "merge: the copy is a different database (its root group differs)");
    // No lock file, backup or temporary file: the copy is refused before the lock is taken.
    EXPECT_EQ(disk.dir.names(), std::vector<std::string>{"Passwords.kdbx"});
    EXPECT_TRUE(vault.database() == before);
}

TEST_F(CopyMergeTest, RefusalsLeaveTheVaultItsDatabaseAndKey)
{
    testing::FaultPlan plan;
    // The final 1 lets the fault strike once, so that the merge after the loop can succeed.
    plan.fail(system::FileOp::Write, ".tmp", ENOSPC, 1);
    vault = disk.open(plan.ops());
    const std::vector<std::uint8_t> copy = their_copy();
    struct Case {
        std::string name;
        std::vector<std::uint8_t> bytes;
        std::string password;
        std::string message;
    };
    // The order matters. The first three cases are refused before anything is written, which
    // leaves the single write fault for the last one.
    const std::vector<Case> cases = {
        {"no password", copy, "", "a password is required"},
        {"the old password", copy, std::string(testing::test_password), "wrong password or key file"},
        {"not a database", {'n', 'o', 'p', 'e', '!', '!', '!', '!', '!', '!', '!', '!'}, "x", "Invalid KDBX identifier"},
        {"the save fails", copy, std::string(their_password), "No space left on device (os error 28)"},
    };
    const Database before = vault.database().clone_deep();
    const std::string file = testing::read_text(disk.database());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto refused = merge(c.bytes, c.password);
        ASSERT_FALSE(refused);
        EXPECT_TRUE(refused.error().message().starts_with(c.message)) << refused.error().message();
        EXPECT_TRUE(vault.database() == before);
        EXPECT_EQ(testing::read_text(disk.database()), file);
        // A refused merge must not leave the copy's key behind, or the next change would be saved
        // under a password the user of this vault may not know.
        EXPECT_EQ(open_vault_composite_key(vault).value(), password_key().composite_key().value());
    }
    // With the fault spent, the same merge goes through.
    ASSERT_TRUE(merge(copy, their_password));
    EXPECT_TRUE(has_group(disk.reopened(their_password), "Theirs"));
}

TEST_F(CopyMergeTest, AMergeWhosePruningFailsKeepsTheCopysKey)
{
    testing::FaultPlan plan;
    plan.fail(system::FileOp::Remove, ".backup-", EIO);
    vault = disk.open(plan.ops());
    // With no backups to keep, the merge must try to remove the one it makes, and so runs into the
    // failing removal.
    vault.set_backups_to_keep(0);
    // The merge still counts as done: by the time old backups are pruned, the merged file is
    // already in place.
    ASSERT_TRUE(merge(their_copy(), their_password));
    EXPECT_EQ(open_vault_composite_key(vault).value(), password_key(their_password).composite_key().value());
    // The vault must also take the merged file for its own save, in spite of the failed pruning.
    EXPECT_EQ(vault.reload_if_changed().value(), false);
    EXPECT_TRUE(has_group(disk.reopened(their_password), "Theirs"));
}

}  // namespace
}  // namespace tarnwick::vault
