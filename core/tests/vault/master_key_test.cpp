// Changing the master password: what is refused before anything is written, the change itself
// checked by opening the saved file again, and the faults that must leave the old key in place.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>

#include "support/fault_plan.hpp"
#include "support/open_vault_probe.hpp"
#include "support/vault_on_disk.hpp"
#include "format/keys/key_clone.hpp"
#include "vault/open/change.hpp"
#include "vault/open/master_key.hpp"

namespace tarnwick::vault {
namespace {

using kdbxmill::Database;
using kdbxmill::Result;
using system::FileOp;
using testing::password_key;
using testing::test_password;

constexpr std::string_view new_password = testing::new_test_password;

// Reduces a key to its composite form, so that keys can be compared even when the vault no longer
// holds the password. value() throws if the composite key cannot be computed.
kdbxmill::SecretKey32 composite_of(kdbxmill::DatabaseKey key)
{
    return key.composite_key().value();
}

// A change of the first title, a second after the last change.
Result<void, VaultError> retitle(OpenVault& vault, testing::ManualClock& clock, std::string_view title)
{
    clock.advance(std::chrono::seconds(1));
    return with_change(vault, [&](Database& db) {
        testing::set_first_title(db, title);
        return Result<void, VaultError>{};
    });
}

// Whether the file opens with the key, and the message when it does not.
std::string open_message(const std::filesystem::path& path, kdbxmill::DatabaseKey key)
{
    // Opens the file separately from the fixture's vault, so the answer depends on what is on disk
    // and not on the key held in memory.
    auto opened = OpenVault::open(path, std::move(key));
    return opened ? "opens" : opened.error().message();
}

// Holds a vault opened with the test password on a disk fixture of its own. The disk is declared
// first because the vault is opened from it. Tests change the key through change() and then look
// at both sides: the composite key in the vault and the key that opens the file, which must agree
// after a success or a refused change.
class MasterKeyTest : public ::testing::Test {
protected:
    MasterKeyTest() : vault(disk.open()) {}

    Result<void, VaultError> change(std::string_view old_password, std::string_view password)
    {
        return change(old_password, password, no_key_file);
    }
    Result<void, VaultError> change(std::string_view old_password, std::string_view password,
                                    const KeyFileSource& key_file)
    {
        // Moves the clock first, so that a backup copy made by this change does not share its name
        // with one from an earlier save.
        disk.clock.advance(std::chrono::seconds(1));
        return change_master_key(vault, old_password, password, key_file);
    }
    // The vault still holds the key it was opened with, and the file was not touched.
    void expect_nothing_changed(const std::string& file, const std::vector<std::string>& names)
    {
        // The file and the names are compared first, because the retitle below saves and so
        // changes both.
        EXPECT_EQ(testing::read_text(disk.database()), file);
        EXPECT_EQ(disk.dir.names(), names);
        EXPECT_EQ(open_vault_composite_key(vault).value(), composite_of(password_key()));
        // A save that succeeds and opens again with the old password shows that the vault is still
        // usable after the refusal, not merely unchanged.
        EXPECT_TRUE(retitle(vault, disk.clock, "after the refusal"));
        EXPECT_EQ(testing::first_title(disk.reopened()), "after the refusal");
    }

    testing::VaultOnDisk disk;
    OpenVault vault;
    const KeyFileSource no_key_file = KeyFileSource::none();
};

TEST_F(MasterKeyTest, RefusalsComeBeforeAnythingIsWritten)
{
    struct Case {
        std::string old_password;
        std::string password;
        // Selects a path with no file behind it as the key file, instead of no key file.
        bool missing_key_file;
        std::string message;
    };
    const std::vector<Case> cases = {
        {std::string(test_password), "", false, "a password is required"},
        // Refused before the key file is read: the missing one is never looked at.
        {std::string(test_password), std::string(test_password), true, "the new password is the same as the old one"},
        {"", std::string(new_password), false, "a password or a key file is required"},
        {"wrong", std::string(new_password), false, "wrong password or key file"},
        {std::string(test_password), std::string(new_password), true,
         "key file: No such file or directory (os error 2)"},
    };
    const KeyFileSource missing = KeyFileSource::path(disk.dir / "missing.key");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // Read again for each case, since expect_nothing_changed ends with a save that alters the
        // file and adds a backup copy.
        const std::string file = testing::read_text(disk.database());
        const std::vector<std::string> names = disk.dir.names();
        const auto refused = change(c.old_password, c.password, c.missing_key_file ? missing : no_key_file);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message(), c.message);
        expect_nothing_changed(file, names);
    }
}

TEST_F(MasterKeyTest, AfterTheChangeTheOldPasswordFailsAndTheNewOneOpens)
{
    // Read before the first save, to be compared with the oldest backup copy at the end.
    const std::string before = testing::read_text(disk.database());
    ASSERT_TRUE(retitle(vault, disk.clock, "changed before"));
    const auto changed = change(test_password, new_password);
    ASSERT_TRUE(changed) << changed.error().message();

    EXPECT_EQ(open_message(disk.database(), password_key()), "wrong password or key file");
    EXPECT_EQ(open_message(disk.database(), password_key(new_password)), "opens");
    EXPECT_EQ(testing::first_title(disk.reopened(new_password)), "changed before");
    // Only the composite key is kept, and it is the new one; the next change writes with it.
    EXPECT_FALSE(vault.key().password);
    // Neither the password nor the key file's bytes stay in memory after the change.
    EXPECT_FALSE(vault.key().keyfile);
    EXPECT_EQ(open_vault_composite_key(vault).value(), composite_of(password_key(new_password)));
    // The vault must know the file as its own work, and not take the new key's save for a change
    // made elsewhere.
    EXPECT_EQ(vault.reload_if_changed().value(), false);
    ASSERT_TRUE(retitle(vault, disk.clock, "changed after"));
    EXPECT_EQ(testing::first_title(disk.reopened(new_password)), "changed after");
    // The file before the change stays as a backup copy, under the old password.
    const std::vector<std::string> names = disk.dir.names();
    // Three saves give three copies: the first retitle, the key change and the second retitle.
    EXPECT_EQ(std::ranges::count_if(names, [](const std::string& n) { return n.starts_with("Passwords.backup-"); }), 3);
    // The front name has to be the oldest copy, made by the first retitle. This relies on the
    // names being sorted, where "backup" comes before "kdbx".
    EXPECT_EQ(testing::read_text(disk.dir / names.front()), before);
}

TEST_F(MasterKeyTest, AKeyFileStaysPartOfTheKey)
{
    const std::filesystem::path key_file = disk.dir / "vault.key";
    testing::write_file(key_file, "any bytes at all serve as a key file");
    kdbxmill::DatabaseKey both = make_database_key(test_password, KeyFileSource::path(key_file)).value();
    // The key is cloned for writing because the next statement moves the original into the vault.
    testing::write_database(disk.database(), testing::small_database(), kdbxmill::clone_key(both));
    // Replaces the fixture's vault, whose key no longer fits the file just written, and carries
    // its seams over to the new one.
    vault = OpenVault::open(disk.database(), std::move(both), vault.seams()).value();

    // The old key built from the key file alone is not this vault's.
    const auto key_file_alone = change("", new_password, KeyFileSource::path(key_file));
    ASSERT_FALSE(key_file_alone);
    EXPECT_EQ(key_file_alone.error().message(), "wrong password or key file");

    ASSERT_TRUE(change(test_password, new_password, KeyFileSource::path(key_file)));
    // The new password alone must fail, or the key file would have dropped out of the key during
    // the change.
    EXPECT_EQ(open_message(disk.database(), password_key(new_password)), "wrong password or key file");
    EXPECT_EQ(open_message(disk.database(), make_database_key(new_password, KeyFileSource::path(key_file)).value()),
              "opens");
}

TEST_F(MasterKeyTest, BytesThatDoNotReadBackAreNeverWritten)
{
    ASSERT_TRUE(retitle(vault, disk.clock, "with a backup copy and the lock file beside it"));
    // Keeping ten copies and keeping none must both leave the directory alone: a refused change
    // may neither add a backup copy nor prune the one already there.
    for (const std::size_t keep : {std::size_t{10}, std::size_t{0}}) {
        SCOPED_TRACE(keep);
        vault.set_backups_to_keep(keep);
        // A deep clone, so that the comparison after the refusal is with the state before it.
        const Database model = vault.database().clone_deep();
        const std::string file = testing::read_text(disk.database());
        const std::vector<std::string> names = disk.dir.names();
        // Flips one bit in the middle byte of the encoded database, so that reading it back fails
        // before the file is replaced.
        vault::OpenVaultProbe::seams(vault).encoded_fault = [](std::vector<std::uint8_t>& bytes) { bytes[bytes.size() / 2] ^= 0x40; };
        const auto refused = change(test_password, new_password);
        // Cleared before the checks, because expect_nothing_changed makes a save that has to
        // succeed.
        vault::OpenVaultProbe::seams(vault).encoded_fault = {};
        ASSERT_FALSE(refused);
        EXPECT_TRUE(refused.error().is<VaultError::ReadBackFailed>());
        EXPECT_EQ(refused.error().message(), "the new database could not be read back, so it was removed");
        EXPECT_TRUE(vault.database() == model);
        expect_nothing_changed(file, names);
    }
}

TEST_F(MasterKeyTest, ASaveThatFailsKeepsTheOldKey)
{
    testing::FaultPlan plan;
    // Fails a write to the temporary file with a full disk. The fault must be over after this
    // change, since the retitle in expect_nothing_changed saves through the same file operations.
    plan.fail(FileOp::Write, ".tmp", ENOSPC, 1);
    vault = disk.open(plan.ops());
    const std::string file = testing::read_text(disk.database());
    const auto failed = change(test_password, new_password);
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().is<VaultError::Io>());
    // The names are spelled out, so a temporary file left behind by the failed save would show.
    expect_nothing_changed(file, {"Passwords.kdbx", "Passwords.kdbx.lock-twk"});
}

TEST_F(MasterKeyTest, AChangeWhosePruningFailsKeepsTheNewKey)
{
    testing::FaultPlan plan;
    // With no backups to keep, the copy made by the change is due for removal at once, and that
    // removal fails. The new file is already in place by then, so the change must count as done;
    // going back to the old key would leave the vault unable to read its own file.
    plan.fail(FileOp::Remove, ".backup-", EIO);
    vault = disk.open(plan.ops());
    vault.set_backups_to_keep(0);
    const auto changed = change(test_password, new_password);
    ASSERT_TRUE(changed) << changed.error().message();
    EXPECT_EQ(open_vault_composite_key(vault).value(), composite_of(password_key(new_password)));
    EXPECT_EQ(open_message(disk.database(), password_key(new_password)), "opens");
    // The vault's key fits its file: the next change goes through.
    ASSERT_TRUE(retitle(vault, disk.clock, "after the pruning"));
    EXPECT_EQ(testing::first_title(disk.reopened(new_password)), "after the pruning");
}

TEST_F(MasterKeyTest, AFileChangedToAnotherKeyElsewhereIsRefused)
{
    // Replaces the file under the open vault with one that has another key. The old password still
    // fits the vault in memory but not the file, so the change must be refused instead of writing
    // over the other database.
    testing::write_database(disk.database(), testing::small_database("Theirs"), "someone else's");
    const auto refused = change(test_password, new_password);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "wrong password or key file");
    EXPECT_EQ(open_message(disk.database(), password_key("someone else's")), "opens");
    // The refusal leaves the vault with the key it was opened with.
    EXPECT_EQ(open_vault_composite_key(vault).value(), composite_of(password_key()));
}

TEST_F(MasterKeyTest, RekeyChecksTheOldCompositeKey)
{
    // Calls rekey directly, with the new key first and the claimed old composite key second. The
    // second is not the vault's, so the result is WrongKey and the file still opens with the test
    // password.
    const auto refused = rekey(vault, composite_only_key(composite_of(password_key(new_password))),
                               composite_of(password_key("not the old one")));
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().is<VaultError::WrongKey>());
    EXPECT_EQ(open_message(disk.database(), password_key()), "opens");
}

}  // namespace
}  // namespace tarnwick::vault
