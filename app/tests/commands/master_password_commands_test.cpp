// change_password through the dispatcher on a real database file: the new key on disk and in the
// vault, the backup, the refusals that leave the file byte for byte and the vault's key as it was,
// and the sync pass a database with a remote must pass first (through a recording stand-in).
#include "support/open_vault_probe.hpp"
#include "commands/master_password_commands.hpp"

#include <cerrno>
#include <cstring>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "config/config_writer.hpp"
#include "services/password_sync.hpp"
#include "support/fault_plan.hpp"
#include "sync/conflict_copies.hpp"
#include "sync/state_file.hpp"
#include "support/open_vault_app.hpp"
#include "support/vault_files.hpp"
#include "system/path_text.hpp"
#include "unlock/vault_lifecycle.hpp"
#include "vault/open/open_vault.hpp"

namespace tarnwick::app {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using system::FileOp;
using testing::CallResult;
using testing::OpenVaultApp;
using tarnwick::testing::new_test_password;
using tarnwick::testing::read_database;
using tarnwick::testing::test_password;

// Sync supervision as the commands see it: the remote's client for a database with a remote
// (made against an address nothing listens on, since no request is sent), and a pass that is
// recorded and answers the status set.
struct RecordingSync final : PasswordSync {
    // Takes the app's sync directory, so the state file named for a client here is the one the
    // adoption tests look up later through app.state().sync_dir.
    explicit RecordingSync(fs::path sync_dir) : sync_dir(std::move(sync_dir)) {}

    // Keeps three answers apart: a failure text, success with an empty optional for a database
    // without a remote, and success with a client. Callers have to test the result first and the
    // optional second.
    kdbxmill::Result<std::optional<std::shared_ptr<const sync::Client>>, std::string> sync_job_for(
        AppHandle& app, const fs::path& database) override
    {
        // Recorded before any refusal, so a call that is then refused still shows up as asked.
        asked.push_back(database);
        if (job_refusal)
            return kdbxmill::fail(*job_refusal);
        // The remote's presence is read from the live config entry, so give_remote is enough to
        // switch this branch. A path with no entry counts as having no remote.
        const bool remote = app.state().config.with([&](const config::Config& c) {
            return c.entry(database) && c.entry(database)->remote_url.has_value();
        });
        if (!remote)
            return std::optional<std::shared_ptr<const sync::Client>>();
        // The account is fixed and is not the URL in the entry: give_remote stores port 1 while
        // the client gets port 9. Only the database path and the state file path have to be right.
        auto client = sync::Client::create(
            sync::RemoteAccount{"https://127.0.0.1:9/dav/Vault.kdbx", "me", kdbxmill::SecretText("pw")}, database,
            sync::state_file_path(sync_dir, database), 10);
        if (!client)
            return kdbxmill::fail(client.error().message());
        return std::optional(*client);
    }
    kdbxmill::Result<sync::SyncStatus, std::string> sync_database_now(AppHandle&, const sync::Client& client) override
    {
        // The path goes in before a refusal is returned, which lets the case where the pass cannot
        // run still expect exactly one recorded pass.
        synced.push_back(client.database_path());
        if (pass_refusal)
            return kdbxmill::fail(*pass_refusal);
        return status;
    }

    fs::path sync_dir;
    std::vector<fs::path> asked, synced;
    // Idle with no further data is the starting answer. The change command treats it as a database
    // with changes the server lacks, as the "never synced" case shows.
    sync::SyncStatus status = sync::SyncStatus::Idle{};
    // When set, each text replaces the normal answer of its method: job_refusal stops before a
    // client is made, pass_refusal stops after the pass was recorded.
    std::optional<std::string> job_refusal, pass_refusal;
};

// One open database with its entry "First", plus what the commands report outward: change notices
// and sync calls. Each test or case builds its own, since a change rewrites the file and its key.
struct Changing {
    Changing() : app(tarnwick::testing::small_database("First"))
    {
        // The callback captures this, so the fixture has to stay where it was built for as long as
        // the app may send notices.
        app.state().local_change_notice = [this](const fs::path& p) { notices.push_back(p); };
        app.app.services().password_sync = recorder;
    }

    CallResult change(std::string_view old_password, std::string_view new_password)
    {
        return change_at(app.database(), old_password, new_password);
    }
    // Takes the path separately from the open database, so that a test can ask for a change to a
    // file that is not the open one.
    CallResult change_at(const fs::path& path, std::string_view old_password, std::string_view new_password)
    {
        const ordered_json args = {{"path", system::path_text(path)}, {"old", old_password}, {"new", new_password}};
        return app.call("change_password", args.dump());
    }
    // The database's entry changed in config.toml and in the shared copy.
    void configure(const std::function<void(config::DatabaseEntry&)>& change)
    {
        // Updates the config file and the in-memory value in one call, since commands read the
        // latter. at(0) relies on the fixture's single entry. A failed ASSERT here leaves only
        // this helper, not the test that called it.
        ASSERT_TRUE(config::change_config(app.config_path(), app.state().config.value,
                                          [&](config::Config& loaded) { change(loaded.database.at(0)); }));
    }
    void give_remote()
    {
        configure([](config::DatabaseEntry& entry) {
            entry.remote_url = "https://127.0.0.1:1/dav/Vault.kdbx";
            entry.username = "me";
        });
    }
    // A change after the password change: saved under whatever key the vault has now.
    void change_something()
    {
        // The root's id is taken from the tree answer, because create_group needs a parent id and
        // ids differ from one database to the next.
        const std::string tree = app.answer("tree");
        const std::string root = ordered_json::parse(tree)["id"];
        ASSERT_TRUE(app.call("create_group", ordered_json{{"parent", root}, {"edit", {{"name", "later"}}}}.dump()).ok);
    }

    // What the sync engine leaves when the server's copy has another password: that copy (the
    // first entry retitled there) beside the database, and a conflict recorded as rekeyed.
    void set_aside_rekeyed_copy(bool rekeyed = true)
    {
        // Starts from the file as it is on disk now, so changes made after this call are the ones
        // the copy lacks. Call it before the local change that a merge should bring in.
        kdbxmill::Database remote = *read_database(app.database());
        tarnwick::testing::set_first_title(remote, "Retitled elsewhere");
        const fs::path made = app.dir / "made-elsewhere.kdbx";
        // Written under the new password, which is what makes the bytes a copy that the vault's
        // present key cannot open.
        tarnwick::testing::write_database(made, remote, new_test_password);
        const std::string bytes = tarnwick::testing::read_text(made);
        // Only the bytes are needed from here on. The scratch file goes, so that the conflict copy
        // is the one file left with this content.
        fs::remove(made);
        auto client = recorder->sync_job_for(app.app, app.database());
        // Needs give_remote first: without a remote the result succeeds but holds an empty
        // optional, and the second half of this check fails.
        ASSERT_TRUE(client && *client);
        sync::SyncState state;
        const std::vector<std::uint8_t> copy(bytes.begin(), bytes.end());
        // The three stars unwrap the result, the optional and the shared pointer in turn. The
        // rekeyed flag decides whether adopt_new_password will accept this conflict.
        ASSERT_TRUE(sync::write_conflict_copy(***client, state, copy, rekeyed));
    }
    CallResult adopt(std::string_view password)
    {
        const ordered_json args = {{"path", system::path_text(app.database())}, {"password", password}};
        return app.call("adopt_new_password", args.dump());
    }

    OpenVaultApp app;
    std::vector<fs::path> notices;
    // Declared after app because its initializer reads app.state(), and members are initialized in
    // declaration order. The constructor body then hands the finished recorder to the services.
    std::shared_ptr<RecordingSync> recorder = std::make_shared<RecordingSync>(app.state().sync_dir);
};

// Follows a successful change through all its effects: the file's key, the notice, the sync
// question, the backup, and finally the key the open vault goes on using.
TEST(MasterPasswordCommands, TheNewPasswordOpensTheFileAndTheVaultKeepsWorkingUnderIt)
{
    Changing c;
    // Taken before the change, since these exact bytes are what the backup has to hold.
    const std::string before = c.app.file_bytes();
    const CallResult changed = c.change(test_password, new_test_password);
    ASSERT_TRUE(changed.ok) << changed.error;
    EXPECT_EQ(changed.json, "true");
    EXPECT_TRUE(read_database(c.app.database(), new_test_password));
    // The old password must fail too, otherwise a file that was left unchanged in part could pass
    // unnoticed.
    EXPECT_FALSE(read_database(c.app.database(), test_password));
    EXPECT_EQ(c.notices, std::vector<fs::path>{c.app.database()});
    // The sync job is asked for even without a remote. The empty optional that comes back is what
    // lets the change go on without a pass.
    EXPECT_EQ(c.recorder->asked, std::vector<fs::path>{c.app.database()});
    EXPECT_TRUE(c.recorder->synced.empty()) << "no remote, no sync";

    // The previous file is kept as a backup beside it.
    bool backup_found = false;
    // Looks for the backup by content in the whole directory, so neither its name nor its folder
    // is fixed here. The database itself cannot match, because it now opens under another
    // password.
    for (const auto& file : fs::recursive_directory_iterator(c.app.dir.path()))
        backup_found = backup_found || (file.is_regular_file() && tarnwick::testing::read_text(file.path()) == before);
    EXPECT_TRUE(backup_found);

    // A second save proves that the vault in memory took over the new key. With the old key still
    // held, this save would put the file back under the old password.
    c.change_something();
    const auto reread = read_database(c.app.database(), new_test_password);
    ASSERT_TRUE(reread);
    EXPECT_EQ(reread->groups.size(), 3u) << "the root, Work and the new group";
}

// Each refusal is checked from both sides: the file's bytes right after it, and the key used by
// the next ordinary save.
TEST(MasterPasswordCommands, RefusalsLeaveTheFileAndTheVaultsKey)
{
    struct Case {
        std::string_view what;
        std::string old_password, new_password;
        std::string error;
    };
    // Each row breaks one condition and keeps the rest valid, so the error text shows which check
    // answered.
    const Case cases[] = {
        {"a wrong old password", "wrong", std::string(new_test_password), "wrong password or key file"},
        {"an empty new password", std::string(test_password), "", "a password is required"},
        {"the same password", std::string(test_password), std::string(test_password),
         "the new password is the same as the old one"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.what));
        Changing c;
        const std::string before = c.app.file_bytes();
        const CallResult result = c.change(k.old_password, k.new_password);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.error, k.error);
        EXPECT_EQ(c.app.file_bytes(), before);
        EXPECT_TRUE(c.notices.empty());
        // Unchanged bytes alone would not show a key swapped in memory. This save would then come
        // out under the other password and the read below would fail.
        c.change_something();
        EXPECT_TRUE(read_database(c.app.database(), test_password)) << "the vault still saves under the old key";
    }
}

// Fails the change at two points, writing the temporary file and taking the lock, and expects the
// same end state from both.
TEST(MasterPasswordCommands, AFailingWriteLeavesTheFileByteForByteAndTheOldKey)
{
    for (const std::string_view part : {".tmp", ".lock-twk"}) {
        SCOPED_TRACE(std::string(part));
        Changing c;
        const std::string before = c.app.file_bytes();
        tarnwick::testing::FaultPlan plan;
        // The operation has to fit the file name part: ".tmp" fails on Write, ".lock-twk" on Lock.
        // Both report EIO, whose system text is then looked for in the answer.
        plan.fail(part == ".tmp" ? FileOp::Write : FileOp::Lock, std::string(part), EIO);
        // Swaps the file operations of the vault that is already open, so opening the database ran
        // on the real ones and only later work meets the fault.
        vault::OpenVaultProbe::seams(*c.app.state().vault.vault).files = &plan.ops();
        const CallResult result = c.change(test_password, new_test_password);
        EXPECT_FALSE(result.ok);
        EXPECT_NE(result.error.find(std::strerror(EIO)), std::string::npos) << result.error;
        EXPECT_EQ(c.app.file_bytes(), before);
        EXPECT_TRUE(c.notices.empty());
        // The real operations must be back before the next save, which would otherwise run into
        // the plan. The plan is also destroyed before the app, so the vault must not keep a
        // pointer to it.
        vault::OpenVaultProbe::seams(*c.app.state().vault.vault).files = &system::real_file_ops();
        c.change_something();
        EXPECT_TRUE(read_database(c.app.database(), test_password));
    }
}

// The remote is configured so that a sync step would leave a trace in the recorder. The empty list
// then shows that the path check comes first.
TEST(MasterPasswordCommands, OnlyTheOpenDatabaseAndOnlyWhileOpen)
{
    Changing c;
    c.give_remote();
    EXPECT_EQ(c.change_at(c.app.dir / "Other.kdbx", test_password, new_test_password).error,
              "that database is not open");
    EXPECT_TRUE(c.recorder->asked.empty()) << "refused before any sync step";
    // After the lock the right path gets the same refusal as a foreign one, since there is no open
    // vault for it to match.
    lock_vault(c.app.app, c.app.state());
    EXPECT_EQ(c.change(test_password, new_test_password).error, "that database is not open");
}

// The remote's state decides before the passwords are looked at. Each row sets what the recorded
// pass answers and expects the matching text.
TEST(MasterPasswordCommands, ADatabaseWithARemoteIsSyncedFirstAndMustHaveNothingTheServerLacks)
{
    struct Case {
        std::string_view what;
        sync::SyncStatus status;
        std::optional<std::string> job_refusal, pass_refusal;
        std::string error;
    };
    // The server error shows how a long status is cut: "503 Service Unavailable\r\nsecond line"
    // appears as "(503 Service Unavailable)", up to the line break. An empty status still gives
    // its brackets, "()". A refused pass is passed on word for word.
    const Case cases[] = {
        {"a conflict", sync::SyncStatus::Conflict{"/side.kdbx", "now", false}, std::nullopt, std::nullopt,
         "The password was not changed because syncing is waiting on a conflict. Settle it first."},
        {"a server error", sync::SyncStatus::Error{"503 Service Unavailable\r\nsecond line"}, std::nullopt, std::nullopt,
         "The password was not changed because the server could not be synced first (503 Service Unavailable). "
         "Try again once it can."},
        {"an empty error", sync::SyncStatus::Error{""}, std::nullopt, std::nullopt,
         "The password was not changed because the server could not be synced first (). Try again once it can."},
        {"never synced", sync::SyncStatus::Idle{}, std::nullopt, std::nullopt,
         "The password was not changed because this database has changes the server does not have yet. Sync it "
         "first."},
        {"the pass cannot run", sync::SyncStatus::Idle{}, std::nullopt, std::string("the pass failed"),
         "the pass failed"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.what));
        Changing c;
        c.give_remote();
        c.recorder->status = k.status;
        c.recorder->job_refusal = k.job_refusal;
        c.recorder->pass_refusal = k.pass_refusal;
        const std::string before = c.app.file_bytes();
        // Even a new password that would be refused waits for the sync.
        const CallResult result = c.change(test_password, "");
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.error, k.error);
        // Exactly one pass per case: the command neither skips the sync nor tries again by itself
        // after a bad answer.
        EXPECT_EQ(c.recorder->synced, std::vector<fs::path>{c.app.database()});
        EXPECT_EQ(c.app.file_bytes(), before);
    }
}

// An emptied service pointer stands for sync that was not started. The entry still has its remote,
// so the command has to refuse and not treat the database as a local one.
TEST(MasterPasswordCommands, WithoutSyncRunningADatabaseWithARemoteIsNotChanged)
{
    Changing c;
    c.give_remote();
    c.app.app.services().password_sync = {};
    const std::string before = c.app.file_bytes();
    EXPECT_EQ(c.change(test_password, new_test_password).error,
              "The password was not changed because the server could not be synced first (syncing is not running). "
              "Try again once it can.");
    EXPECT_EQ(c.app.file_bytes(), before);
}

// A refusal while the client is prepared reaches the caller unchanged, without the "password was
// not changed" wording, and no pass is started.
TEST(MasterPasswordCommands, ARemoteThatCannotBePreparedIsRefusedWithItsText)
{
    Changing c;
    c.give_remote();
    c.recorder->job_refusal = "no password for me at 127.0.0.1: not in the keyring";
    EXPECT_EQ(c.change(test_password, new_test_password).error, "no password for me at 127.0.0.1: not in the keyring");
    EXPECT_TRUE(c.recorder->synced.empty());
}

// Both sides hold something the other lacks: the copy has the new title, the local file has the
// added group. The result must contain both and open under the copy's password.
TEST(MasterPasswordCommands, AdoptingTheCopysPasswordMergesTheLocalContentIntoIt)
{
    Changing c;
    c.give_remote();
    c.set_aside_rekeyed_copy();
    c.change_something();  // a local change the copy lacks
    // Drops any notice from the local change, so the check further down counts what the adoption
    // sends.
    c.notices.clear();
    const CallResult adopted = c.adopt(new_test_password);
    ASSERT_TRUE(adopted.ok) << adopted.error;
    // Adoption answers null, where change_password answers true.
    EXPECT_EQ(adopted.json, "null");
    EXPECT_FALSE(read_database(c.app.database(), test_password));
    const auto merged = read_database(c.app.database(), new_test_password);
    ASSERT_TRUE(merged);
    // The title can come only from the copy and the third group only from the local file, so the
    // two checks together rule out that one side simply replaced the other.
    EXPECT_EQ(tarnwick::testing::first_title(*merged), "Retitled elsewhere");
    EXPECT_EQ(merged->groups.size(), 3u) << "the local group merged in";
    EXPECT_EQ(c.notices, std::vector<fs::path>{c.app.database()});

    // The conflict is settled: a second call finds nothing waiting, and the vault saves under the new key.
    EXPECT_EQ(c.adopt(new_test_password).error, "sync state: there is no changed-password copy waiting");
    c.change_something();
    EXPECT_TRUE(read_database(c.app.database(), new_test_password));
}

// Covers each condition for adopting: a remote, a waiting copy, the rekeyed mark, and a password
// that is given and opens the copy.
TEST(MasterPasswordCommands, AdoptRefusalsLeaveTheCopyTheConflictAndTheKey)
{
    struct Case {
        std::string_view what;
        bool remote, copy, rekeyed;
        std::string password, error;
    };
    // The flags build up the setup: remote configures the entry, copy sets a conflict aside,
    // rekeyed marks it. A conflict without the mark gets the same text as no conflict at all.
    const Case cases[] = {
        {"no remote", false, false, false, std::string(new_test_password), "this database has no remote"},
        {"no conflict", true, false, false, std::string(new_test_password),
         "sync state: there is no changed-password copy waiting"},
        {"a conflict not rekeyed", true, true, false, std::string(new_test_password),
         "sync state: there is no changed-password copy waiting"},
        {"a wrong password", true, true, true, "wrong", "wrong password or key file"},
        {"an empty password", true, true, true, "", "a password is required"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.what));
        Changing c;
        if (k.remote)
            c.give_remote();
        if (k.copy)
            c.set_aside_rekeyed_copy(k.rekeyed);
        const std::string before = c.app.file_bytes();
        const CallResult result = c.adopt(k.password);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.error, k.error);
        EXPECT_EQ(c.app.file_bytes(), before);
        EXPECT_TRUE(c.notices.empty());
        // Checked only where a rekeyed conflict was made, since the other rows have no such copy
        // to keep. The path is looked up through the state file, so the record must survive as
        // well.
        if (k.rekeyed)
            EXPECT_TRUE(sync::rekeyed_copy_path(sync::state_file_path(c.app.state().sync_dir, c.app.database())))
                << "the conflict stays";
        c.change_something();
        EXPECT_TRUE(read_database(c.app.database(), test_password)) << "the old key stays";
    }
}

// Quick unlock is set straight in the config, and the test stores no key of its own. The change
// itself has to leave one in the store for this database.
TEST(MasterPasswordCommands, QuickUnlockFollowsTheNewKey)
{
    Changing c;
    c.configure([](config::DatabaseEntry& entry) { entry.quick_unlock = true; });
    ASSERT_TRUE(c.change(test_password, new_test_password).ok);
    EXPECT_TRUE(c.app.state().quick_unlock.store->has_key(c.app.database()));
    EXPECT_TRUE(c.app.state().config.value.database.at(0).password_checked.has_value());
}

}  // namespace
}  // namespace tarnwick::app
