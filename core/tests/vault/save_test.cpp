#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <map>
#include <optional>

#include "support/kdbx3_file.hpp"  // kdbxmill's KDBX 3.1 file builder
#include "support/sample_database.hpp"  // kdbxmill's, for a database of many chunks
#include "support/fault_plan.hpp"
#include "support/recorded_warnings.hpp"
#include "support/manual_clock.hpp"
#include "support/open_vault_probe.hpp"
#include "support/temp_dir.hpp"
#include "support/vault_files.hpp"
#include "store/digest.hpp"
#include "system/file_ops.hpp"
#include "vault/open/change.hpp"
#include "vault/open/open_vault.hpp"

namespace tarnwick::vault {
namespace {

using system::FileOp;
using testing::password_key;

class SaveTest : public ::testing::Test {
protected:
    SaveTest() { testing::write_database(database(), testing::small_database()); }

    std::filesystem::path database() const { return dir / "Passwords.kdbx"; }
    OpenVault open_vault(const system::FileOps& files = system::real_file_ops())
    {
        return OpenVault::open(database(), password_key(), VaultSeams{&files, &clock}).value();
    }
    // Each save a second later than the last.
    SaveOutcome save(OpenVault& vault)
    {
        clock.advance(std::chrono::seconds(1));
        auto outcome = vault.save();
        EXPECT_TRUE(outcome) << outcome.error().message();
        return std::move(outcome).value_or(SaveOutcome{});
    }

    testing::TempDir dir;
    testing::ManualClock clock{1740824100};  // 2025-03-01T10:15:00Z
};

TEST_F(SaveTest, WritesTheFileAndKeepsThePreviousOneAsABackupCopy)
{
    const std::string before = testing::read_text(database());
    OpenVault vault = open_vault();
    testing::set_first_title(testing::database_of(vault), "Saved");
    clock.advance(std::chrono::milliseconds(2123));
    const SaveOutcome outcome = vault.save().value();

    const std::filesystem::path backup = dir / "Passwords.backup-20250301T101502.123Z.kdbx";
    EXPECT_EQ(outcome.backup, backup);
    EXPECT_EQ(testing::read_text(backup), before);
    EXPECT_EQ(outcome.bytes, system::read_file(database()).value());
    EXPECT_EQ(vault.file_sha256(), store::sha256_hex(outcome.bytes));
    EXPECT_EQ(testing::first_title(testing::read_database(database()).value()), "Saved");
    EXPECT_EQ(dir.names(), (std::vector<std::string>{backup.filename(), "Passwords.kdbx"}));
    // Nothing changes in the model, and the next check finds the file as written.
    EXPECT_EQ(vault.reload_if_changed().value(), false);
}

TEST_F(SaveTest, ADatabaseReadFromKdbx3IsWrittenAsKdbx41WithItsOwnSettings)
{
    kdbxmill::testing::Kdbx3FileRecipe recipe;
    recipe.outer_cipher = kdbxmill::OuterCipherConfig::Twofish;
    recipe.inner_cipher = kdbxmill::InnerCipherConfig::Salsa20;
    recipe.compression = kdbxmill::CompressionConfig::None;
    recipe.rounds = 16;
    recipe.document = "<KeePassFile><Meta><Generator>old</Generator></Meta><Root><Group>"
                      "<UUID>AAAAAAAAAAAAAAAAAAAAAA==</UUID><Name>Root</Name><Entry><UUID>EREREREREREREREREREREQ==</UUID>"
                      "<String><Key>Title</Key><Value>from 3.1</Value></String></Entry></Group></Root></KeePassFile>";
    const auto bytes = kdbxmill::testing::write_kdbx3_file(recipe, password_key());
    testing::write_file(database(), std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));

    OpenVault vault = open_vault();
    ASSERT_EQ(vault.database().config.version, kdbxmill::DatabaseVersion::kdb3(1));
    save(vault);
    const kdbxmill::Database reread = testing::read_database(database()).value();
    EXPECT_EQ(reread.config.version, kdbxmill::DatabaseVersion::kdb4(1));
    EXPECT_EQ(reread.config.outer_cipher, kdbxmill::OuterCipherConfig::Twofish);
    EXPECT_EQ(reread.config.inner_cipher, kdbxmill::InnerCipherConfig::Salsa20);
    EXPECT_EQ(reread.config.compression, kdbxmill::CompressionConfig::None);
    EXPECT_EQ(reread.config.kdf, kdbxmill::KdfConfig(kdbxmill::AesKdfConfig{16}));
    EXPECT_EQ(reread.meta.generator, "old");
    EXPECT_EQ(reread.root_group()->name, "Root");
}

TEST_F(SaveTest, KeepsOnlyTheNewestBackupCopies)
{
    OpenVault vault = open_vault();
    vault.set_backups_to_keep(2);
    std::vector<std::filesystem::path> backups;
    for (int i = 0; i < 4; ++i)
        backups.push_back(save(vault).backup.value());
    EXPECT_EQ(dir.names(), (std::vector<std::string>{backups[2].filename(), backups[3].filename(), "Passwords.kdbx"}));

    vault.set_backups_to_keep(0);
    save(vault);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"Passwords.kdbx"});
}

// Changes saved back to back while the clock stays within one millisecond: every save succeeds,
// each backup under the next free millisecond, and pruning still finds them in their order.
TEST_F(SaveTest, SavesWithinOneMillisecondEachKeepTheirBackup)
{
    OpenVault vault = open_vault();
    vault.set_backups_to_keep(3);
    std::vector<std::string> kept;
    for (int i = 0; i < 5; ++i) {
        testing::set_first_title(testing::database_of(vault), "Change " + std::to_string(i));
        const auto outcome = vault.save();
        ASSERT_TRUE(outcome) << i << ": " << outcome.error().message();
        kept.push_back(outcome->backup.value().filename());
    }
    EXPECT_EQ(kept.front(), "Passwords.backup-20250301T101500.000Z.kdbx");
    EXPECT_EQ(kept.back(), "Passwords.backup-20250301T101500.004Z.kdbx");
    EXPECT_EQ(dir.names(), (std::vector<std::string>{kept[2], kept[3], kept[4], "Passwords.kdbx"}));
    EXPECT_EQ(testing::first_title(testing::read_database(database()).value()), "Change 4");
}

TEST_F(SaveTest, ADeletedFileIsWrittenAnewWithoutABackup)
{
    OpenVault vault = open_vault();
    std::filesystem::remove(database());
    EXPECT_EQ(vault.reload_if_changed().value(), false);
    testing::set_first_title(testing::database_of(vault), "Again");
    const SaveOutcome outcome = save(vault);
    EXPECT_EQ(outcome.backup, std::nullopt);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"Passwords.kdbx"});
    EXPECT_EQ(testing::first_title(testing::read_database(database()).value()), "Again");
}

TEST_F(SaveTest, FailuresAfterTheFileIsInPlaceDoNotFailTheSave)
{
    testing::FaultPlan plan;
    bool renamed = false;
    plan.before_each([&](const system::FileCall& call) -> std::optional<int> {
        renamed = renamed || call.op == FileOp::Rename;
        if (renamed && call.op == FileOp::Sync && call.path == dir.path())
            return EIO;
        if (call.op == FileOp::Remove && call.path.native().find(".backup-") != std::string::npos)
            return EACCES;
        return std::nullopt;
    });
    OpenVault vault = open_vault(plan.ops());
    vault.set_backups_to_keep(0);
    testing::set_first_title(testing::database_of(vault), "Stands");

    ::testing::internal::CaptureStderr();
    clock.advance(std::chrono::seconds(1));
    const auto outcome = vault.save();
    const std::string printed = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(outcome) << outcome.error().message();
    EXPECT_EQ(vault.file_sha256(), store::sha256_hex(system::read_file(database()).value()));
    EXPECT_EQ(testing::first_title(testing::read_database(database()).value()), "Stands");
    const std::string path = database().string();
    EXPECT_EQ(printed, path + " was saved, but flushing its folder failed: Input/output error (os error 5)\n" + path +
                           " was saved, but removing old backup copies failed: Permission denied (os error 13)\n");

    // A sink of the vault's own is told the same lines, and standard error nothing.
    const testing::RecordedWarnings warnings;
    vault.set_seams(VaultSeams{.files = &plan.ops(), .clock = &clock, .warnings = &warnings});
    testing::set_first_title(testing::database_of(vault), "Told");
    ::testing::internal::CaptureStderr();
    clock.advance(std::chrono::seconds(1));
    ASSERT_TRUE(vault.save());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(warnings.lines,
              (std::vector<std::string>{path + " was saved, but flushing its folder failed: Input/output error (os error 5)",
                                        path + " was saved, but removing old backup copies failed: Permission denied (os error 13)"}));
}

TEST_F(SaveTest, FailuresBeforeTheFileIsInPlaceLeaveItAndTheDigest)
{
    const std::string before = testing::read_text(database());
    testing::FaultPlan plan;
    plan.fail(FileOp::Rename, ".tmp", EIO);
    OpenVault vault = open_vault(plan.ops());
    const std::string digest = vault.file_sha256();
    const auto renamed = vault.save();
    ASSERT_FALSE(renamed);
    EXPECT_TRUE(renamed.error().is<VaultError::Io>());
    EXPECT_EQ(renamed.error().message(), "Input/output error (os error 5)");

    testing::database_of(vault).config.kdf = kdbxmill::AesKdfConfig{(std::uint64_t{1} << 32) + 1};
    const auto refused = vault.save();
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().is<VaultError::Save>());
    EXPECT_TRUE(refused.error().message().starts_with("save: ")) << refused.error().message();

    EXPECT_EQ(vault.file_sha256(), digest);
    EXPECT_EQ(testing::read_text(database()), before);
}

// A database of many chunks whose save fails late: in the document after megabytes were already
// compressed and encrypted, or while its file is written. The file, the digest and the vault's
// database stay as they were, and the next save writes the whole again.
TEST_F(SaveTest, ALargeSaveThatFailsLateLeavesTheFile)
{
    struct Case {
        const char* name;
        bool broken_document;
        int write_error;
    };
    const Case cases[] = {{"a document fault", true, 0}, {"the disk full", false, ENOSPC}, {"a write fault", false, EIO}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::write_database(database(), kdbxmill::testing::large_database(3000, kdbxmill::testing::config_with()));
        const std::string before = testing::read_text(database());
        testing::FaultPlan plan;
        if (c.write_error != 0)
            plan.fail(FileOp::Write, ".tmp", c.write_error, 1);
        OpenVault vault = open_vault(plan.ops());
        const std::string digest = vault.file_sha256();
        std::optional<kdbxmill::EntryId> broken;
        if (c.broken_document) {
            kdbxmill::Database& db = testing::database_of(vault);
            const auto last = std::ranges::find_if(db.groups, [](const auto& group) { return group.second.name == "Group 4"; });
            ASSERT_NE(last, db.groups.end());
            const kdbxmill::EntryMut entry = kdbxmill::GroupMut(db, last->first).add_entry();
            entry->fields.insert_or_assign("Notes", kdbxmill::Value::make_unprotected(std::string("broken \xC3 text")));
            broken = entry.id();
        }
        clock.advance(std::chrono::seconds(1));
        const auto failed = vault.save();
        ASSERT_FALSE(failed);
        EXPECT_EQ(vault.file_sha256(), digest);
        EXPECT_EQ(testing::read_text(database()), before);

        if (broken)
            testing::database_of(vault).remove_entries(std::array{*broken});
        const SaveOutcome saved = save(vault);
        const auto reopened = kdbxmill::Database::parse(saved.bytes, password_key(), kdbxmill::system_clock());
        ASSERT_TRUE(reopened) << reopened.error().message();
        EXPECT_EQ(reopened->entries.size(), 3000u);
    }
}

// A save of megabytes goes to its temporary file in many writes, and reads it back twice: for
// the data block's tag, then for the digest. A failure at any of those steps part way through
// leaves the file, the digest and the vault's database as they were, names the temporary file,
// and leaves no temporary file behind; the next save writes the whole.
TEST_F(SaveTest, AStreamedSaveThatFailsPartWayLeavesTheFile)
{
    // The temporary file's calls in three stretches: written, read back for the tag (and the tag
    // and end block written), read back for the digest.
    enum Stretch { Writing, Sealing, Digesting };
    struct Case {
        const char* name;
        FileOp op;
        Stretch stretch;
        int nth;  // counted from 0 among the calls of `op` in that stretch
        int errnum;
    };
    const Case cases[] = {
        {"a write in the ciphertext's middle", FileOp::Write, Writing, 5, ENOSPC},
        {"reading the data back for the tag", FileOp::Read, Sealing, 1, EIO},
        {"writing the tag over its room", FileOp::Write, Sealing, 0, ENOSPC},
        {"writing the end block", FileOp::Write, Sealing, 1, ENOSPC},
        {"reading the file back for its digest", FileOp::Read, Digesting, 1, EIO},
    };
    testing::write_database(database(), kdbxmill::testing::megabytes_database(300, kdbxmill::testing::config_with()));
    const std::string before = testing::read_text(database());
    const auto add_entry = [](kdbxmill::Database& db) {
        db.root_group_mut().add_entry()->fields.insert_or_assign("Title", kdbxmill::Value::make_unprotected(std::string("Added")));
        return kdbxmill::Result<void, VaultError>{};
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Stretch stretch = Writing;
        bool written_while_sealing = false;
        std::map<std::pair<FileOp, Stretch>, int> seen;
        testing::FaultPlan plan;
        plan.before_each([&](const system::FileCall& call) -> std::optional<int> {
            if (!call.path.filename().string().starts_with(".tmp"))
                return std::nullopt;
            if (call.op == FileOp::Read && stretch == Writing)
                stretch = Sealing;
            else if (call.op == FileOp::Read && written_while_sealing)
                stretch = Digesting;
            written_while_sealing = written_while_sealing || (call.op == FileOp::Write && stretch == Sealing);
            if (call.op == c.op && stretch == c.stretch && seen[{call.op, stretch}]++ == c.nth)
                return c.errnum;
            return std::nullopt;
        });
        OpenVault vault = open_vault(plan.ops());
        const std::string digest = vault.file_sha256();
        const kdbxmill::Database database_before = vault.database().clone_deep();

        const auto failed = with_change(vault, add_entry);
        ASSERT_FALSE(failed);
        EXPECT_TRUE(failed.error().is<VaultError::Io>());
        const std::string message = failed.error().message();
        EXPECT_TRUE(message.starts_with(std::string(std::strerror(c.errnum)))) << message;
        EXPECT_NE(message.find(" at path \"" + dir.path().string() + "/.tmp"), std::string::npos) << message;
        EXPECT_EQ(testing::read_text(database()), before);
        EXPECT_EQ(vault.file_sha256(), digest);
        EXPECT_TRUE(vault.database() == database_before);
        EXPECT_EQ(dir.names(), (std::vector<std::string>{"Passwords.kdbx", "Passwords.kdbx.lock-twk"}));
    }
    OpenVault vault = open_vault();
    ASSERT_TRUE(with_change(vault, add_entry));
    const auto reread = testing::read_database(database());
    ASSERT_TRUE(reread);
    EXPECT_TRUE(*reread == vault.database());
    EXPECT_EQ(vault.file_sha256(), store::sha256_hex(system::read_file(database()).value()));
}

}  // namespace
}  // namespace tarnwick::vault
