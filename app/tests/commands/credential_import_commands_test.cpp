/*
 * Follows an import of credentials through its two waiting places in the app state: data handed
 * over by the platform, and a batch staged for the open vault. Fetch takes the handed-over data
 * and is refused here, so the tests put a batch in place by hand. Apply takes the staged batch,
 * writes it to the database file and reports what was imported. Both take their input out before
 * they can fail, so a second call finds nothing.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/open_vault_app.hpp"
#include "support/vault_files.hpp"

namespace tarnwick::app {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A batch as a platform's hand-over would stage it: one login.
StagedCredentialImport staged_login()
{
    imports::ImportItem item;
    item.id = "item-1";
    item.title = "Mail";
    item.credentials.push_back({imports::ImportCredential::Login{"me", kdbxmill::SecretText("hunter2")}});
    imports::ImportBatch batch{"Apple", {}};
    batch.vaults.emplace_back();
    // The item is moved into the first vault, so that vault has to be added before it is indexed.
    batch.vaults[0].items.push_back(std::move(item));
    return StagedCredentialImport(std::move(batch));
}

class CredentialImportCommandsTest : public ::testing::Test {
protected:
    CredentialImportCommandsTest()
    {
        // Collects the paths the app reports as changed by itself, so a test can check that an
        // import was announced once and for the right file.
        app.state().local_change_notice = [this](const fs::path& path) { notices.push_back(path); };
    }

    // Writes into the state directly, since fetch cannot produce a batch here.
    void stage() { app.state().credential_import.value.staged = staged_login(); }
    std::string error_of(std::string_view name) { return app.call(name).error; }

    testing::OpenVaultApp app{tarnwick::testing::small_database()};
    std::vector<fs::path> notices;
};

TEST_F(CredentialImportCommandsTest, NothingIsHandedOverOnThisPlatform)
{
    EXPECT_EQ(app.answer("credential_import_pending"), "false");
    EXPECT_EQ(error_of("credential_import_apply"), "nothing is staged");
    EXPECT_EQ(error_of("credential_import_fetch"), "nothing has been handed over");
    EXPECT_EQ(app.answer("credential_import_cancel"), "null");
    // With the vault locked, fetch asks for a database before it looks for handed-over data, so
    // the error changes although nothing else did.
    ASSERT_TRUE(app.call("vault_lock").ok);
    EXPECT_EQ(error_of("credential_import_fetch"), "open a database first");
}

TEST_F(CredentialImportCommandsTest, HandedOverDataIsTakenOnceAndRefused)
{
    app.state().credential_import.value.credential_handover = CredentialHandover{kdbxmill::SecretBytes("data")};
    EXPECT_EQ(app.answer("credential_import_pending"), "true");
    // The refusal still uses up the data: the next fetch finds nothing and pending turns false.
    EXPECT_EQ(error_of("credential_import_fetch"), "Apple's credential exchange is the Mac's");
    EXPECT_EQ(error_of("credential_import_fetch"), "nothing has been handed over");
    EXPECT_EQ(app.answer("credential_import_pending"), "false");
}

TEST_F(CredentialImportCommandsTest, AStagedBatchIsImportedAsAGroup)
{
    stage();
    const testing::CallResult applied = app.call("credential_import_apply");
    ASSERT_TRUE(applied.ok) << applied.error;
    const json report = json::parse(applied.json);
    EXPECT_EQ(report["imported"].size(), 1u);
    EXPECT_EQ(report["imported"][0]["title"], "Mail");
    EXPECT_EQ(report["imported"][0]["kind"], "login");
    EXPECT_EQ(report["passkeys_held"], 0);
    EXPECT_EQ(report["refused"], json::array());
    EXPECT_EQ(notices, (std::vector<fs::path>{app.database()}));
    // The last event emitted is the one that tells the window about the change, with null as its
    // payload.
    EXPECT_EQ(app.shell.calls_named("emit").back().args, (std::vector<std::string>{"vault-changed", "null"}));
    // Read from disk and not from the open vault, so the group count covers what was saved.
    const kdbxmill::Database saved = tarnwick::testing::read_database(app.database()).value();
    EXPECT_EQ(saved.root_group()->groups.size(), 2u);
    EXPECT_EQ(error_of("credential_import_apply"), "nothing is staged");
}

TEST_F(CredentialImportCommandsTest, AnApplyWithNoDatabaseOpenDropsTheBatch)
{
    // The order matters: a lock drops a staged batch, so staging first would leave apply with
    // nothing to take.
    ASSERT_TRUE(app.call("vault_lock").ok);
    stage();
    // The first error comes from the missing vault, the second from the empty stage, so the batch
    // was taken before the vault was looked at.
    EXPECT_EQ(error_of("credential_import_apply"), "the vault is locked");
    EXPECT_EQ(error_of("credential_import_apply"), "nothing is staged");
}

TEST_F(CredentialImportCommandsTest, ALockOrACancelDropsTheBatchButNotTheHandover)
{
    stage();
    app.state().credential_import.value.credential_handover = CredentialHandover{kdbxmill::SecretBytes("data")};
    // The lock clears the staged batch and leaves the handed-over data waiting for the next
    // unlock. Cancel is what clears that.
    ASSERT_TRUE(app.call("vault_lock").ok);
    EXPECT_FALSE(app.state().credential_import.value.staged.has_value());
    EXPECT_TRUE(app.state().credential_import.value.credential_handover.has_value());
    EXPECT_EQ(app.answer("credential_import_cancel"), "null");
    EXPECT_FALSE(app.state().credential_import.value.credential_handover.has_value());
}

}  // namespace
}  // namespace tarnwick::app
