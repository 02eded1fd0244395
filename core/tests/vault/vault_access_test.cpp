// The one way to the shared open vault: reads and changes under its mutex, the change protocol,
// the changed hook after a saved change only, the binding to one database, reload, install and
// lock, the master-key change and the vault's own settings.

#include "vault/vault_access.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "support/result_matchers.hpp"  // kdbxmill's
#include "support/vault_files.hpp"
#include "support/vault_on_disk.hpp"
#include "store/digest.hpp"
#include "system/file_ops.hpp"

namespace tarnwick::vault {
namespace {

using kdbxmill::Database;
using kdbxmill::Result;
using kdbxmill::testing::IsErrorWithMessage;
using kdbxmill::testing::IsOk;
using kdbxmill::testing::IsOkAndHolds;
using ::testing::Eq;
using ::testing::Optional;

// Each test starts with a real database file opened into the shared vault. Accesses are made
// afresh for each use and all work on that one vault, so what one does the next one sees.
// `changes` counts the calls of the changed hook.
class VaultAccessTest : public ::testing::Test {
protected:
    VaultAccessTest() { shared.vault = disk.open(); }

    // Without a path the access serves whichever vault is open; with one, it answers only while
    // that database is the open one. The hook points back at the fixture, so the access must not
    // outlive it.
    VaultAccess access(std::optional<std::filesystem::path> database = std::nullopt)
    {
        return VaultAccess(shared, {.changed = [this] { ++changes; }}, std::move(database));
    }

    testing::VaultOnDisk disk;
    SharedVault shared;
    int changes = 0;
};

// Hands the title back as the change's value, so that a test can see the value come through the
// change protocol along with the saved file.
Result<std::string, VaultError> retitle(Database& db, std::string title)
{
    testing::set_first_title(db, title);
    return title;
}

TEST_F(VaultAccessTest, ReadsTheOpenVaultOrAnswersNothing)
{
    VaultAccess any = access();
    EXPECT_EQ(any.read([](const OpenVault& vault) { return testing::first_title(vault.database()); }), "First");
    EXPECT_EQ(access(disk.database()).read([](const OpenVault& vault) { return vault.path(); }), disk.database());
    EXPECT_EQ(access(disk.dir / "Other.kdbx").read([](const OpenVault&) { return 1; }), std::nullopt);
    // The same access object now answers nothing: it looks at the shared vault at each call and
    // keeps no vault of its own.
    shared.vault.reset();
    EXPECT_EQ(any.read([](const OpenVault&) { return 1; }), std::nullopt);
    EXPECT_EQ(changes, 0);
}

TEST_F(VaultAccessTest, AChangeIsSavedAndToldOnceTheMutexIsFree)
{
    VaultAccess any(shared, {.changed = [this] {
                        // The hook runs without the vault's mutex: another thread can take it.
                        bool free = false;
                        // The try is made on another thread because a thread that already owns a
                        // standard mutex may not try to lock it again. Joining at once makes
                        // `free` ready to read on the next line.
                        std::thread([&] { free = std::unique_lock(shared.mutex, std::try_to_lock).owns_lock(); }).join();
                        EXPECT_TRUE(free);
                        ++changes;
                    }});
    auto changed = any.change([](Database& db, const OpenVault& vault) {
        // The change works on the open vault's own database, the same object that the second
        // argument shows.
        EXPECT_EQ(&db, &vault.database());
        return retitle(db, "Changed");
    });
    // Two layers: an empty optional means that there was no vault to change, while the Result
    // inside tells whether the change and its save succeeded.
    ASSERT_THAT(changed, Optional(IsOk()));
    EXPECT_EQ((*changed)->value, "Changed");
    EXPECT_EQ((*changed)->file, system::read_file(disk.database()).value());
    EXPECT_EQ(testing::first_title(disk.reopened()), "Changed");
    // The vault's digest has moved on to the file just written, so the vault and the disk agree
    // after the save.
    EXPECT_EQ(shared.vault->file_sha256(), store::sha256_hex((*changed)->file));
    EXPECT_EQ(changes, 1);
}

TEST_F(VaultAccessTest, AFailedChangeLeavesTheVaultAndTheFileAndIsNotTold)
{
    const auto before = system::read_file(disk.database()).value();
    auto failed = access().change([](Database& db, const OpenVault&) -> Result<void, VaultError> {
        // The title is altered before the failure, so the checks below show that a half-made
        // change is undone in memory and never reaches the disk.
        testing::set_first_title(db, "Half done");
        return kdbxmill::fail(VaultError{VaultError::Message{"refused"}});
    });
    EXPECT_THAT(failed, Optional(IsErrorWithMessage(Eq("refused"))));
    EXPECT_EQ(testing::first_title(shared.vault->database()), "First");
    EXPECT_EQ(system::read_file(disk.database()).value(), before);
    EXPECT_EQ(changes, 0);
}

// Counting the runs shows that the callback is not even called, neither for another database nor
// with no vault open.
TEST_F(VaultAccessTest, NoChangeWithoutTheVaultOfItsDatabase)
{
    int ran = 0;
    const auto change = [&ran](Database& db, const OpenVault&) {
        ++ran;
        return retitle(db, "Changed");
    };
    EXPECT_FALSE(access(disk.dir / "Other.kdbx").change(change).has_value());
    shared.vault.reset();
    EXPECT_FALSE(access().change(change).has_value());
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(changes, 0);
}

TEST_F(VaultAccessTest, ReloadAndLockSeeOnlyTheirDatabase)
{
    // The file is rewritten past the open vault, as another program would do it; the vault in
    // memory still says "First" until the reload.
    Database elsewhere = disk.reopened();
    testing::set_first_title(elsewhere, "Changed elsewhere");
    testing::write_database(disk.database(), elsewhere);

    EXPECT_FALSE(access(disk.dir / "Other.kdbx").reload().has_value());
    // The outer optional says that a vault was there to reload, and the true inside goes with a
    // file that had changed.
    EXPECT_THAT(access().reload(), Optional(IsOkAndHolds(true)));
    EXPECT_EQ(testing::first_title(shared.vault->database()), "Changed elsewhere");

    EXPECT_FALSE(access(disk.dir / "Other.kdbx").lock());
    EXPECT_TRUE(shared.vault);
    EXPECT_TRUE(access(disk.database()).lock());
    EXPECT_FALSE(shared.vault);
    // With the vault already gone, a second lock answers false and a reload answers nothing.
    EXPECT_FALSE(access().lock());
    EXPECT_FALSE(access().reload().has_value());
}

TEST_F(VaultAccessTest, AnInstallPutsTheVaultInWhateverWasOpenAndTellsNoOne)
{
    // The title on disk is changed first, so that the vault installed can be told from the one the
    // fixture opened.
    Database elsewhere = disk.reopened();
    testing::set_first_title(elsewhere, "Second");
    testing::write_database(disk.database(), elsewhere);
    // Bound to another database, the access puts the vault in all the same.
    access(disk.dir / "Other.kdbx").install(disk.open());
    EXPECT_EQ(access().read([](const OpenVault& vault) { return testing::first_title(vault.database()); }), "Second");
    EXPECT_TRUE(access().lock());
    EXPECT_FALSE(shared.vault);
    // Installing also works when nothing is open. Neither the installs nor the lock between them
    // call the hook.
    access().install(disk.open());
    EXPECT_TRUE(shared.vault);
    EXPECT_EQ(changes, 0);
}

TEST_F(VaultAccessTest, TheBackupCountIsSetOnTheVaultOfItsDatabaseOnly)
{
    // The refused call leaves the count at 10, which is what the vault had on opening.
    EXPECT_FALSE(access(disk.dir / "Other.kdbx").set_backups_to_keep(3));
    EXPECT_EQ(shared.vault->backups_to_keep(), 10u);
    EXPECT_TRUE(access(disk.database()).set_backups_to_keep(3));
    EXPECT_EQ(shared.vault->backups_to_keep(), 3u);
    shared.vault.reset();
    EXPECT_FALSE(access().set_backups_to_keep(4));
    EXPECT_EQ(changes, 0);
}

TEST_F(VaultAccessTest, TheMasterKeyChangesThroughItsDatabasesAccessAndIsTold)
{
    const auto none = KeyFileSource::none();
    // For another database the answer is empty. A wrong current password instead gives an answer
    // holding an error, and neither calls the hook.
    EXPECT_FALSE(access(disk.dir / "Other.kdbx").change_master_key(testing::test_password, "new one", none));
    EXPECT_THAT(access().change_master_key("not it", "new one", none), Optional(::testing::Not(IsOk())));
    EXPECT_EQ(changes, 0);
    EXPECT_THAT(access(disk.database()).change_master_key(testing::test_password, "new one", none), Optional(IsOk()));
    EXPECT_EQ(changes, 1);
    // The file itself now opens with the new password, and its content is unchanged.
    EXPECT_EQ(testing::first_title(disk.reopened("new one")), "First");
    shared.vault.reset();
    EXPECT_FALSE(access().change_master_key("new one", "newer", none));
    EXPECT_FALSE(access().take_over_copy(system::read_file(disk.database()).value(), "new one", none));
}

}  // namespace
}  // namespace tarnwick::vault
