#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>

#include "support/fault_plan.hpp"
#include "support/kdb_file.hpp"
#include "support/open_vault_probe.hpp"
#include "support/temp_dir.hpp"
#include "support/vault_files.hpp"
#include "format/keys/key_clone.hpp"
#include "store/digest.hpp"
#include "system/file_ops.hpp"
#include "vault/open/key_source.hpp"
#include "vault/open/open_vault.hpp"

namespace tarnwick::vault {
namespace {

using testing::password_key;
using testing::test_password;

class OpenVaultTest : public ::testing::Test {
protected:
    OpenVaultTest() { testing::write_database(database(), testing::small_database()); }
    std::filesystem::path database() const { return dir / "Passwords.kdbx"; }

    testing::TempDir dir;
};

TEST_F(OpenVaultTest, KeepsTheDatabasePathDigestAndOnlyTheCompositeKey)
{
    const auto expected_composite = password_key().composite_key().value();
    auto vault = OpenVault::open(database(), password_key());
    ASSERT_TRUE(vault) << vault.error().message();
    EXPECT_EQ(testing::first_title(vault->database()), "First");
    EXPECT_EQ(vault->path(), database());
    EXPECT_EQ(vault->file_sha256(), store::sha256_hex(system::read_file(database()).value()));
    EXPECT_FALSE(vault->key().password);
    EXPECT_FALSE(vault->key().keyfile);
    ASSERT_TRUE(vault->key().composite);
    EXPECT_EQ(*vault->key().composite, expected_composite);
    EXPECT_EQ(open_vault_composite_key(*vault).value(), expected_composite);
    EXPECT_EQ(vault->backups_to_keep(), 10u);
}

TEST_F(OpenVaultTest, ARelativePathIsMadeAbsoluteWithoutResolvingIt)
{
    std::filesystem::create_directory(dir / "db");
    testing::write_database(dir / "db" / "x.kdbx", testing::small_database());
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    auto vault = OpenVault::open("db/./x.kdbx", password_key());
    auto up = OpenVault::open("db/../db/x.kdbx", password_key());
    std::filesystem::current_path(before);
    ASSERT_TRUE(vault) << vault.error().message();
    EXPECT_EQ(vault->path(), dir / "db" / "x.kdbx");
    ASSERT_TRUE(up) << up.error().message();
    EXPECT_EQ(up->path().native(), dir.path().native() + "/db/../db/x.kdbx");
}

TEST_F(OpenVaultTest, ALinkIsRefusedWithItsStoredTargetButALinkedDirectoryIsFollowed)
{
    std::filesystem::create_symlink("Passwords.kdbx", dir / "link.kdbx");
    std::filesystem::create_symlink("nowhere/at/all", dir / "dangling.kdbx");
    for (const auto& [link, target] : {std::pair{"link.kdbx", "Passwords.kdbx"}, {"dangling.kdbx", "nowhere/at/all"}}) {
        const auto vault = OpenVault::open(dir / link, password_key());
        ASSERT_FALSE(vault);
        ASSERT_TRUE(vault.error().is<VaultError::Link>());
        EXPECT_EQ(vault.error().message(), std::string("this path is a link to ") + target + "; open that file instead");
    }
    std::filesystem::create_directory_symlink(dir.path(), dir / "linked-dir");
    const auto through = OpenVault::open(dir / "linked-dir" / "Passwords.kdbx", password_key());
    ASSERT_TRUE(through) << through.error().message();
    EXPECT_EQ(through->path(), dir / "linked-dir" / "Passwords.kdbx");
}

TEST_F(OpenVaultTest, FailuresSayWhy)
{
    testing::write_file(dir / "notes.txt", "just some text, no database here");
    struct Case {
        std::filesystem::path path;
        std::string text;
    };
    const Case cases[] = {
        {"", "cannot make an empty path absolute"},
        {dir / "missing.kdbx", "No such file or directory (os error 2)"},
        {dir.path(), "Is a directory (os error 21)"},
        {dir / "notes.txt", "Invalid KDBX identifier"},
    };
    for (const Case& c : cases) {
        const auto vault = OpenVault::open(c.path, password_key());
        ASSERT_FALSE(vault) << c.path;
        EXPECT_EQ(vault.error().message(), c.text);
    }
    const auto wrong = OpenVault::open(database(), password_key("wrong"));
    ASSERT_FALSE(wrong);
    EXPECT_TRUE(wrong.error().is<VaultError::WrongKey>());
    EXPECT_EQ(wrong.error().message(), "wrong password or key file");
}

TEST_F(OpenVaultTest, AKeyFileAloneOpensADatabaseLockedWithIt)
{
    testing::write_file(dir / "db.key", std::string(64, 'a'));  // 64 hex digits: the key itself
    const auto written = make_database_key("", KeyFileSource::path(dir / "db.key")).value();
    testing::write_database(dir / "keyed.kdbx", testing::small_database(), kdbxmill::clone_key(written));
    auto vault = OpenVault::open(dir / "keyed.kdbx", make_database_key(std::nullopt, KeyFileSource::path(dir / "db.key")).value());
    ASSERT_TRUE(vault) << vault.error().message();
    EXPECT_EQ(open_vault_composite_key(*vault).value(), written.composite_key().value());
}

// A KDB file hashes its key's parts otherwise than KDBX does: it opens with the key as given,
// with a password alone and with a password and key file, and the vault keeps the KDBX
// composite key, under which it saves.
TEST_F(OpenVaultTest, AKdbFileOpensWithItsOwnKeyRuleAndKeepsTheKdbxComposite)
{
    testing::write_file(dir / "db.key", std::string(64, 'b'));
    for (const bool with_key_file : {false, true}) {
        const auto key = [&] {
            return make_database_key("pw", with_key_file ? KeyFileSource::path(dir / "db.key") : KeyFileSource::none())
                .value();
        };
        kdbxmill::testing::KdbFileRecipe recipe;
        recipe.content = kdbxmill::testing::KdbContent().group(1, "Internet", 0).entry(1, "Old site").bytes();
        recipe.groups = 1;
        recipe.entries = 1;
        const std::vector<std::uint8_t> file = kdbxmill::testing::write_kdb_file(recipe, key());
        testing::write_file(dir / "old.kdb", std::string(file.begin(), file.end()));
        auto vault = OpenVault::open(dir / "old.kdb", key());
        ASSERT_TRUE(vault) << vault.error().message();
        EXPECT_EQ(vault->database().entries.size(), 1u);
        EXPECT_FALSE(vault->key().password);
        EXPECT_FALSE(vault->key().keyfile);
        EXPECT_EQ(open_vault_composite_key(*vault).value(), key().composite_key().value());
        EXPECT_FALSE(OpenVault::open(dir / "old.kdb", password_key("wrong")));
    }
}

TEST_F(OpenVaultTest, TheNameIsTheDatabasesOrTheFilesStem)
{
    auto vault = OpenVault::open(database(), password_key()).value();
    const std::pair<std::string, std::string> by_path[] = {
        {"/d/Passwords.kdbx", "Passwords"}, {"/d/archive.tar.kdbx", "archive.tar"}, {"/d/.vault", ".vault"},
        {"/d/plain", "plain"},              {"/d/P\xff.kdbx", "P\xEF\xBF\xBD"},     {"/", ""},
    };
    for (const auto& [path, name] : by_path) {
        vault::OpenVaultProbe::path(vault) = path;
        EXPECT_EQ(vault.name(), name) << path;
    }
    testing::database_of(vault).meta.database_name = "";
    EXPECT_EQ(vault.name(), "");
    vault::OpenVaultProbe::path(vault) = database();
    EXPECT_EQ(vault.name(), "Passwords");
    testing::database_of(vault).meta.database_name = "Team";
    EXPECT_EQ(vault.name(), "Team");
}

TEST_F(OpenVaultTest, ReloadReadsTheFileOnlyWhenItsDigestChanged)
{
    auto vault = OpenVault::open(database(), password_key()).value();
    EXPECT_EQ(vault.reload_if_changed().value(), false);

    testing::write_database(database(), testing::small_database("Changed elsewhere"));
    EXPECT_EQ(vault.reload_if_changed().value(), true);
    EXPECT_EQ(testing::first_title(vault.database()), "Changed elsewhere");
    EXPECT_EQ(vault.file_sha256(), store::sha256_hex(system::read_file(database()).value()));
    EXPECT_EQ(vault.reload_if_changed().value(), false);

    std::filesystem::remove(database());
    EXPECT_EQ(vault.reload_if_changed().value(), false);
    EXPECT_EQ(testing::first_title(vault.database()), "Changed elsewhere");
}

// A kept copy stands for the file's bytes only when they are its bytes and the vault's key read
// them: the database here is marked so that a copy taken shows by its title, not the file's.
TEST_F(OpenVaultTest, AReloadTakesAKeptCopyOfTheFilesBytesInsteadOfOpeningThem)
{
    auto vault = OpenVault::open(database(), password_key()).value();
    const kdbxmill::SecretKey32 key = open_vault_composite_key(vault).value();
    const auto keep = [&](std::string digest, kdbxmill::SecretKey32 composite) {
        vault.keep_opened_copy({std::move(digest), std::move(composite), testing::small_database("From the copy")});
    };
    const auto write = [&](std::string_view title) {
        testing::write_database(database(), testing::small_database(title));
        return store::sha256_hex(system::read_file(database()).value());
    };

    keep(write("On disk"), key);
    EXPECT_EQ(vault.reload_if_changed().value(), true);
    EXPECT_EQ(testing::first_title(vault.database()), "From the copy");
    EXPECT_EQ(vault.reload_if_changed().value(), false);  // the copy was taken once

    const std::string other = write("Other bytes");
    keep("not the digest of the file's bytes", key);
    EXPECT_EQ(vault.reload_if_changed().value(), true);
    EXPECT_EQ(testing::first_title(vault.database()), "Other bytes");

    kdbxmill::SecretKey32 another_key = key;
    another_key.span()[0] ^= 1;
    keep(write("Under the vault's key"), another_key);
    EXPECT_EQ(vault.reload_if_changed().value(), true);
    EXPECT_EQ(testing::first_title(vault.database()), "Under the vault's key");
    EXPECT_EQ(vault.file_sha256(), store::sha256_hex(system::read_file(database()).value()));
    EXPECT_NE(vault.file_sha256(), other);
}

TEST_F(OpenVaultTest, AFailedReloadLeavesTheVaultAsItWas)
{
    auto vault = OpenVault::open(database(), password_key()).value();
    const std::string digest = vault.file_sha256();

    testing::write_database(database(), testing::small_database("Other key"), "another password");
    const auto rekeyed = vault.reload_if_changed();
    ASSERT_FALSE(rekeyed);
    EXPECT_EQ(rekeyed.error().message(), "wrong password or key file");

    testing::write_file(database(), "garbage, not a database at all");
    EXPECT_EQ(vault.reload_if_changed().error().message(), "Invalid KDBX identifier");

    testing::FaultPlan plan;
    plan.fail(system::FileOp::Read, "Passwords.kdbx", EIO);
    vault::OpenVaultProbe::seams(vault).files = &plan.ops();
    EXPECT_EQ(vault.reload_if_changed().error().message(), "Input/output error (os error 5)");

    EXPECT_EQ(vault.file_sha256(), digest);
    EXPECT_EQ(testing::first_title(vault.database()), "First");
}

}  // namespace
}  // namespace tarnwick::vault
