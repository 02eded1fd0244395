/*
 * Runs with_change on a real database file in a temporary directory, and checks what it answers,
 * what the vault holds in memory and what the file holds afterwards. The fixture writes the file
 * and opens vaults on it; each test hands with_change an edit as a callback. The failure tests
 * make the edit, the save, the key or the lock fail and look for a vault and file left as they
 * were. The others change the file through a second vault or a child process first, and expect the
 * edit to land on top of that newer content.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include "support/fault_plan.hpp"
#include "support/lock_in_child.hpp"
#include "support/temp_dir.hpp"
#include "support/vault_files.hpp"
#include "store/file_lock.hpp"
#include "vault/open/change.hpp"

namespace tarnwick::vault {
namespace {

using namespace std::chrono_literals;
using kdbxmill::Database;
using kdbxmill::Result;
using system::FileOp;
using testing::password_key;

// Succeeds whatever the title, so when a test using it is refused, the refusal came from the lock,
// the load or the save and not from the edit.
Result<void, VaultError> retitle(Database& db, std::string_view title)
{
    testing::set_first_title(db, title);
    return {};
}

class ChangeTest : public ::testing::Test {
protected:
    // Members are initialised before the constructor body runs, so dir exists here and database()
    // can be used.
    ChangeTest() { testing::write_database(database(), testing::small_database()); }
    std::filesystem::path database() const { return dir / "Passwords.kdbx"; }
    OpenVault open_vault(const system::FileOps& files = system::real_file_ops())
    {
        // The seams take the address of files, so the tests declare their FaultPlan before the
        // vault, which is then destroyed first.
        return OpenVault::open(database(), password_key(), VaultSeams{&files}).value();
    }
    // Reads the file afresh instead of asking the vault, so it shows what was really saved.
    std::string title_on_disk() const { return testing::first_title(testing::read_database(database()).value()); }

    testing::TempDir dir;
};

TEST_F(ChangeTest, AChangeIsSavedAndItsResultAnswered)
{
    OpenVault vault = open_vault();
    const auto answer = with_change(vault, [](Database& db) -> Result<int, VaultError> {
        testing::set_first_title(db, "Changed");
        return 42;
    });
    ASSERT_TRUE(answer) << answer.error().message();
    EXPECT_EQ(*answer, 42);
    EXPECT_EQ(testing::first_title(vault.database()), "Changed");
    EXPECT_EQ(title_on_disk(), "Changed");
    // A vault must know its own save: false means it does not take the file it has just written
    // for someone else's change.
    EXPECT_EQ(vault.reload_if_changed().value(), false);
}

TEST_F(ChangeTest, AFailedChangePutsTheDatabaseBackExactlyAndWritesNothing)
{
    OpenVault vault = open_vault();
    // A deep copy, because the edit works on the vault's database and the comparison needs its
    // earlier state.
    const Database before = vault.database().clone_deep();
    const std::string file = testing::read_text(database());
    const auto entry = *vault.database().root_group()->groups.begin();
    const auto failed = with_change(vault, [](Database& db) -> Result<void, VaultError> {
        // Both a field and the tree of groups are changed before the refusal, so putting back just
        // one of them would not pass.
        testing::set_first_title(db, "Half done");
        db.root_group_mut().add_group()->name = "Stray";
        return kdbxmill::fail(VaultError{VaultError::Message{"the edit is refused"}});
    });
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "the edit is refused");
    EXPECT_TRUE(vault.database() == before);
    // Compares raw bytes, so a needless save that encoded equal contents differently would show
    // too.
    EXPECT_EQ(testing::read_text(database()), file);
    // Handles taken before the change still work on the restored database.
    EXPECT_EQ(kdbxmill::GroupRef(vault.database(), entry)->name, "Work");
}

TEST_F(ChangeTest, AFailedSavePutsTheDatabaseBack)
{
    testing::FaultPlan plan;
    // The fault hits writes to the temporary file, so the save fails before the database file is
    // replaced.
    plan.fail(FileOp::Write, ".tmp", ENOSPC);
    OpenVault vault = open_vault(plan.ops());
    const Database before = vault.database().clone_deep();
    const auto failed = with_change(vault, [](Database& db) { return retitle(db, "Never written"); });
    ASSERT_FALSE(failed);
    // Only the start is compared, because the path that follows lies in a temporary directory.
    EXPECT_TRUE(failed.error().message().starts_with("No space left on device (os error 28) at path ")) << failed.error().message();
    EXPECT_TRUE(vault.database() == before);
    EXPECT_EQ(title_on_disk(), "First");
    // The lock file stays after a change, but the temporary file of the failed save must be gone.
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"Passwords.kdbx", "Passwords.kdbx.lock-twk"}));
}

TEST_F(ChangeTest, AChangeMadeElsewhereWithTheSameKeyIsTakenUp)
{
    OpenVault vault = open_vault();
    OpenVault other = open_vault();
    // From here on vault holds an outdated database, which its own change has to refresh before
    // editing.
    ASSERT_TRUE(with_change(other, [](Database& db) {
        db.root_group_mut().add_group()->name = "Made elsewhere";
        return Result<void, VaultError>{};
    }));
    ASSERT_TRUE(with_change(vault, [](Database& db) { return retitle(db, "Made here"); }));
    const Database on_disk = testing::read_database(database()).value();
    EXPECT_EQ(testing::first_title(on_disk), "Made here");
    // The small database has one group under its root and the other vault added one. A count of 1
    // would mean the outdated copy was saved over that addition.
    EXPECT_EQ(on_disk.root_group()->groups.size(), 2u);
    EXPECT_TRUE(vault.database() == on_disk);
}

TEST_F(ChangeTest, AFileReplacedByACopyWithAnotherPasswordIsRefused)
{
    OpenVault vault = open_vault();
    const Database before = vault.database().clone_deep();
    // The vault's key no longer opens the file, so the newer content cannot be loaded and the edit
    // has nothing current to work on.
    testing::write_database(database(), testing::small_database("Theirs"), "another password");
    const std::string file = testing::read_text(database());
    bool ran = false;
    const auto refused = with_change(vault, [&](Database& db) {
        ran = true;
        return retitle(db, "Mine");
    });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "wrong password or key file");
    EXPECT_FALSE(ran);
    EXPECT_TRUE(vault.database() == before);
    EXPECT_EQ(testing::read_text(database()), file);
    // The lock file shows that the refusal came after the lock was set up, unlike a refusal that
    // never reaches it.
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"Passwords.kdbx", "Passwords.kdbx.lock-twk"}));
}

TEST_F(ChangeTest, ALockThatCannotBeTakenChangesNothing)
{
    testing::FaultPlan plan;
    plan.fail(FileOp::Lock, "lock-twk", EINTR);
    OpenVault vault = open_vault(plan.ops());
    bool ran = false;
    const auto refused = with_change(vault, [&](Database& db) {
        ran = true;
        return retitle(db, "Mine");
    });
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().is<VaultError::Io>());
    EXPECT_EQ(refused.error().message(), "Interrupted system call (os error 4)");
    EXPECT_FALSE(ran);
}

TEST_F(ChangeTest, AChangeWaitsForAnotherProcessHoldingTheLockThenCompletes)
{
    OpenVault vault = open_vault();
    // The other process changes the file while it holds the lock.
    testing::LockInChild other(database(), [&] { testing::write_database(database(), testing::small_database("Child's")); });
    // Without the lock held elsewhere first, the change could finish at once and the wait would go
    // untested.
    ASSERT_TRUE(other.held());
    std::atomic<bool> done{false};
    // A plain variable is enough here: the thread writes it and the test reads it after join().
    // The flag above is atomic because it is read while the thread may still be running.
    Result<void, VaultError> result;
    std::jthread changer([&] {
        result = with_change(vault, [](Database& db) {
            db.root_group_mut().add_group()->name = "After the wait";
            return Result<void, VaultError>{};
        });
        done = true;
    });
    // Gives a change that ignored the lock time to finish. A slow machine cannot make the check
    // below fail.
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(done);
    other.release();
    changer.join();
    ASSERT_TRUE(result) << result.error().message();

    const Database on_disk = testing::read_database(database()).value();
    // The child's title together with the added group, 1 + 1 = 2, shows that the file was read
    // again after the wait and not before it.
    EXPECT_EQ(testing::first_title(on_disk), "Child's");
    EXPECT_EQ(on_disk.root_group()->groups.size(), 2u);
}

}  // namespace
}  // namespace tarnwick::vault
