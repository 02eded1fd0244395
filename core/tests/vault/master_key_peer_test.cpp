// A master-key change as KeePassXC sees it: its command-line client refuses the old password and
// opens the file with the new one, finding what the vault wrote.

#include <gtest/gtest.h>

#include "support/process.hpp"  // kdbxmill's peer runner
#include "support/vault_on_disk.hpp"
#include "vault/open/change.hpp"
#include "vault/open/master_key.hpp"

namespace tarnwick::vault {
namespace {

// "keepassxc-cli show" of the first entry's title, the password on standard input.
kdbxmill::testing::ProcessResult show_title(const std::filesystem::path& database, std::string_view password)
{
    return kdbxmill::testing::run_process(
        {"keepassxc-cli", "show", "-q", "-a", "Title", database.string(), "Work/Written by the vault"},
        std::string(password) + "\n", {"QT_QPA_PLATFORM=offscreen"});
}

TEST(MasterKeyPeerTest, KeePassXcOpensTheChangedFileWithTheNewPasswordOnly)
{
    if (!kdbxmill::testing::find_program("keepassxc-cli"))
        GTEST_SKIP() << "keepassxc-cli is not installed (Debian package keepassxc)";
    testing::VaultOnDisk disk;
    OpenVault vault = disk.open();
    ASSERT_TRUE(with_change(vault, [](kdbxmill::Database& db) {
        testing::set_first_title(db, "Written by the vault");
        return kdbxmill::Result<void, VaultError>{};
    }));
    disk.clock.advance(std::chrono::seconds(1));
    const auto changed = change_master_key(vault, testing::test_password, "new and long enough", KeyFileSource::none());
    ASSERT_TRUE(changed) << changed.error().message();

    const auto with_new = show_title(disk.database(), "new and long enough");
    EXPECT_EQ(with_new.exit_code, 0) << with_new.err;
    EXPECT_EQ(with_new.out, "Written by the vault\n");
    const auto with_old = show_title(disk.database(), testing::test_password);
    EXPECT_NE(with_old.exit_code, 0);
    EXPECT_EQ(with_old.out, "");
}

}  // namespace
}  // namespace tarnwick::vault
