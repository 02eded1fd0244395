// A save that went to the disk as it was made, megabytes of it, as KeePassXC sees it: its
// command-line client opens the file and gives the attachment back byte for byte.

#include <gtest/gtest.h>

#include <fstream>

#include "support/process.hpp"          // kdbxmill's peer runner
#include "support/sample_database.hpp"  // kdbxmill's, for megabytes that do not compress
#include "support/vault_on_disk.hpp"
#include "vault/open/change.hpp"

namespace tarnwick::vault {
namespace {

kdbxmill::testing::ProcessResult cli(std::vector<std::string> args)
{
    args.insert(args.begin() + 2, "-q");  // after the command's name
    return kdbxmill::testing::run_process(args, std::string(testing::test_password) + "\n",
                                          {"QT_QPA_PLATFORM=offscreen"});
}

TEST(StreamedSavePeerTest, KeePassXcOpensTheFileAndExportsTheLargeAttachment)
{
    if (!kdbxmill::testing::find_program("keepassxc-cli"))
        GTEST_SKIP() << "keepassxc-cli is not installed (Debian package keepassxc)";
    testing::VaultOnDisk disk;
    OpenVault vault = disk.open();
    ASSERT_TRUE(with_change(vault, [](kdbxmill::Database& db) {
        const kdbxmill::EntryMut entry = kdbxmill::GroupMut(db, testing::work_group(db)).add_entry();
        entry->fields.insert_or_assign("Title", kdbxmill::Value::make_unprotected(std::string("Scans")));
        entry.add_attachment("scan.pdf", kdbxmill::AttachmentData::make_protected(
                                             kdbxmill::SecretBytes(kdbxmill::testing::scan_bytes())));
        return kdbxmill::Result<void, VaultError>{};
    }));
    EXPECT_TRUE(disk.reopened() == vault.database());

    const auto listed = cli({"keepassxc-cli", "ls", disk.database().string(), "Work"});
    ASSERT_EQ(listed.exit_code, 0) << listed.err;
    EXPECT_NE(listed.out.find("Scans\n"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("First\n"), std::string::npos) << listed.out;
    const std::filesystem::path exported = disk.dir / "exported.pdf";
    const auto exporting = cli({"keepassxc-cli", "attachment-export", disk.database().string(), "Work/Scans",
                                "scan.pdf", exported.string()});
    ASSERT_EQ(exporting.exit_code, 0) << exporting.err;
    std::ifstream in(exported, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    EXPECT_TRUE(bytes == kdbxmill::testing::scan_bytes()) << bytes.size() << " bytes";
}

}  // namespace
}  // namespace tarnwick::vault
