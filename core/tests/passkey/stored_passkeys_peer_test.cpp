// A passkey we store survives another program's save: written into an entry and saved, it is
// listed after a reload, and after keepassxc-cli has changed and saved the file it still reads
// as the same passkey, its secret fields still protected.

#include <gtest/gtest.h>

#include "passkey/new_passkey.hpp"
#include "passkey/stored_passkeys.hpp"
#include "passkey_test_keys.hpp"
#include "support/process.hpp"
#include "support/vault_on_disk.hpp"
#include "vault/open/change.hpp"
#include "vault/view/entry_fields.hpp"

namespace tarnwick::passkey {
namespace {

using testing::bytes;

void expect_same(const vault::StoredPasskey& a, const vault::StoredPasskey& b)
{
    EXPECT_EQ(a.relying_party, b.relying_party);
    EXPECT_EQ(a.username, b.username);
    EXPECT_EQ(a.credential_id, b.credential_id);
    EXPECT_EQ(a.user_handle, b.user_handle);
    EXPECT_EQ(a.private_key_pem, b.private_key_pem);
    EXPECT_EQ(a.backup_eligible, b.backup_eligible);
    EXPECT_EQ(a.backup_state, b.backup_state);
}

TEST(StoredPasskeysPeerTest, APasskeyWrittenHereSurvivesAKeePassXcSave)
{
    if (!kdbxmill::testing::find_program("keepassxc-cli"))
        GTEST_SKIP() << "keepassxc-cli is not installed (Debian package keepassxc)";
    tarnwick::testing::VaultOnDisk disk;
    vault::OpenVault vault = disk.open();
    kdbxmill::OsRandom random;
    const auto made = new_passkey_key("example.com", "alice", bytes("user-1"), {}, random);
    ASSERT_TRUE(made);
    const kdbxmill::EntryId entry = tarnwick::testing::first_entry(vault.database());
    ASSERT_TRUE(vault::with_change(vault, [&](kdbxmill::Database& db) -> kdbxmill::Result<void, vault::VaultError> {
        vault::write_passkey_fields(kdbxmill::EntryMut(db, entry), made->passkey);
        return {};
    }));

    const kdbxmill::Database reloaded = disk.reopened();
    const auto listed = list_passkeys(reloaded);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].entry_id, entry.to_string());
    EXPECT_EQ(listed[0].credential_id, made->passkey.credential_id);

    const auto saved = kdbxmill::testing::run_process(
        {"keepassxc-cli", "mkdir", "-q", disk.database().string(), "Made by KeePassXC"},
        std::string(tarnwick::testing::test_password) + "\n", {"QT_QPA_PLATFORM=offscreen"});
    ASSERT_EQ(saved.exit_code, 0) << saved.err;

    const kdbxmill::Database theirs = disk.reopened();
    ASSERT_EQ(theirs.groups.size(), reloaded.groups.size() + 1);  // KeePassXC did save the file
    ASSERT_EQ(list_passkeys(theirs).size(), 1u);
    const auto passkey = read_passkey(theirs.entries.at(entry));
    ASSERT_TRUE(passkey);
    expect_same(*passkey, made->passkey);
    for (const std::string_view name : {"KPEX_PASSKEY_CREDENTIAL_ID", "KPEX_PASSKEY_PRIVATE_KEY_PEM",
                                        "KPEX_PASSKEY_USER_HANDLE"})
        EXPECT_TRUE(theirs.entries.at(entry).fields.find(name)->second.is_protected()) << name;
}

}  // namespace
}  // namespace tarnwick::passkey
