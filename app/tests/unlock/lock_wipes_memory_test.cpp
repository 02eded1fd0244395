/*
 * Shows that a lock leaves neither password nor key behind in the process's memory. A forked child
 * writes a database with random secrets, opens it, scans its own memory to prove the secrets can
 * be found, locks and scans again. Its exit status carries the result to the parent.
 */
#include "unlock/vault_lifecycle.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/app_fixture.hpp"
#include "support/memory_scan.hpp"
#include "support/vault_files.hpp"
#include "vault/open/open_vault.hpp"

namespace tarnwick::app {
namespace {

using testing::masked;
using testing::occurrences;
using testing::random_secret;

// In a child, so that the scan sees one vault's life only: open, lock, then look for the master
// password, the composite key and an entry's password.
int child_run()
{
    // Kept in masked form: in clear text this list would itself be found after the lock.
    std::vector<std::string> needles;
    testing::AppFixture app;
    const std::filesystem::path path = app.dir / "Vault.kdbx";
    {
        // The block ends before the first scan, so the local database, keys and passwords are
        // destroyed by then and what is found belongs to the open vault.
        kdbxmill::SecretText password = random_secret();
        kdbxmill::SecretText entry_password = random_secret();
        needles.push_back(masked(password.bytes().span()));
        needles.push_back(masked(entry_password.bytes().span()));
        kdbxmill::Database db = tarnwick::testing::small_database("First");
        const kdbxmill::EntryId entry = tarnwick::testing::first_entry(db);
        (*db.entry_mut(entry))->fields.insert_or_assign("Password", kdbxmill::Value::make_protected(std::move(entry_password)));
        kdbxmill::DatabaseKey key;
        key.password = password.clone();
        tarnwick::testing::write_database(path, db, std::move(key));
        kdbxmill::DatabaseKey open_key;
        open_key.password = std::move(password);
        vault::OpenVault opened = MUST(vault::OpenVault::open(path, std::move(open_key)));
        const kdbxmill::SecretKey32 composite = MUST(vault::open_vault_composite_key(opened));
        needles.push_back(masked(composite.span()));
        (void)after_password_open(app.state(), std::move(opened), path, std::nullopt);
    }
    if (occurrences(needles) == 0)
        return 10;  // the scan does not see the open vault: it proves nothing
    lock_vault(app.app, app.state());
    int left = 0;
    // One bit for each needle, in the order they were added. If the entry password and the
    // composite key were left, left would be 2 + 4 and the child would end with 26.
    for (std::size_t i = 0; i < needles.size(); ++i)
        if (occurrences({needles[i]}) > 0)
            left |= 1 << i;
    return left == 0 ? 0 : 20 + left;
}

TEST(LockWipesMemory, NoPasswordOrKeyIsLeftInTheProcessAfterALock)
{
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // _exit ends the child without the exit handlers and the test runner's own finish, which
    // belong to the parent.
    if (child == 0)
        _exit(child_run());
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10: the secrets were never seen; 20 + 1 (master password), 2 (entry password), 4 (composite key): outlived the lock";
}

}  // namespace
}  // namespace tarnwick::app
