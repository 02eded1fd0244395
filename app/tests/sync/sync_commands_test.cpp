/*
 * Calls the sync commands by name with JSON arguments, as the front end does, and then checks
 * every place they change: the configuration entry, the keyring, the state file and the worker
 * set. Much of this is about refusals, where the message must be exact and nothing may be left
 * behind. Most tests begin with configure(), which gives the fixture's database a remote; those
 * about the open database also call open(). No server is needed, because the commands answer
 * without waiting for a sync pass to succeed, and the download test expects its failure.
 */
#include "commands/sync_commands.hpp"

#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "commands/path_guards.hpp"
#include "state/worker_registry.hpp"
#include "support/sync_app.hpp"
#include "support/vault_files.hpp"
#include "sync/merge_log.hpp"
#include "sync/state_file.hpp"
#include "sync/supervisor.hpp"
#include "system/path_text.hpp"

namespace tarnwick::app {
namespace {

using testing::CallResult;

constexpr std::string_view address = "https://127.0.0.1:9/dav/";

class SyncCommands : public ::testing::Test {
protected:
    // Writes a real database file, since configuring a remote reads the start of an existing file,
    // and enters its path in the configuration, since the commands refuse unknown paths.
    SyncCommands()
    {
        tarnwick::testing::write_database(database(), tarnwick::testing::small_database());
        remember(database());
    }

    std::filesystem::path database() const { return app.dir / "Vault.kdbx"; }
    // Adds the path without a remote, both in memory and in the saved file. A poll interval of 0
    // keeps the workers from making passes of their own during a test.
    void remember(const std::filesystem::path& path)
    {
        app.state().config.with([&](config::Config& config) {
            config.settings.poll_interval_secs = 0;
            config.database.push_back(config::DatabaseEntry{.path = path});
            ASSERT_TRUE(config.save(app.config_path()));
        });
    }
    // Leaves the password member out when there is none, which differs from sending an empty one.
    // The user is always ann; tests that need another name build their own JSON.
    static std::string args(const std::filesystem::path& path, std::string_view url, std::optional<std::string> password)
    {
        nlohmann::json json = {{"path", system::path_text(path)}, {"remote_url", url}, {"username", "ann"}};
        if (password)
            json["password"] = *password;
        return json.dump();
    }
    CallResult configure(const std::filesystem::path& path, std::optional<std::string> password = "pw",
                         std::string_view url = address)
    {
        return app.call("sync_configure", args(path, url, std::move(password)));
    }
    // Marks the path as picked before opening it, the same step that a download needs before it
    // accepts a target path.
    void open()
    {
        remember_picked_path(app.state(), database());
        const nlohmann::json json = {{"path", system::path_text(database())},
                                     {"password", tarnwick::testing::test_password}};
        ASSERT_TRUE(app.call("vault_open", json.dump()).ok);
    }
    // Returns a copy, so nothing points into the configuration after the callback ends. Empty
    // means that the path is not in the configuration at all, not that it has no remote.
    std::optional<config::DatabaseEntry> entry(const std::filesystem::path& path)
    {
        return app.state().config.with([&](config::Config& config) -> std::optional<config::DatabaseEntry> {
            if (const auto* found = config.entry(path))
                return *found;
            return std::nullopt;
        });
    }
    std::filesystem::path state_file(const std::filesystem::path& path)
    {
        return sync::state_file_path(app.state().sync_dir, path);
    }

    testing::SyncApp app;
};

TEST_F(SyncCommands, ConfiguringStoresTheResolvedAddressAndThePasswordAndStartsAWorker)
{
    const CallResult result = configure(database());
    ASSERT_TRUE(result.ok) << result.error;
    // Told to sync at once, the new worker may already be in its pass.
    EXPECT_TRUE(result.json == R"({"state":"idle","last":null})" || result.json == R"({"state":"syncing"})")
        << result.json;
    const std::string resolved = std::string(address) + "Vault.kdbx";
    EXPECT_EQ(entry(database())->remote_url, resolved);
    EXPECT_EQ(entry(database())->username, "ann");
    // Comparing the whole map also proves that no second item was stored. The key is the user
    // name, an @ and the resolved address, not the folder address that was typed.
    EXPECT_EQ(app.memory_keyring()->items(), (std::map<std::string, std::string>{{"ann@" + resolved, "pw"}}));
    EXPECT_TRUE(std::filesystem::exists(state_file(database())));
    // A message is accepted only while a worker runs for this path, so this proves that the
    // command started one.
    EXPECT_TRUE(send_to_worker(app.state().sync_workers, database(), sync::SyncControl::local_change()));
    // The password lives in the keyring only.
    std::ifstream in(app.config_path());
    // The search text includes the closing quote, so it looks for pw at the end of a quoted value
    // and not for those two letters anywhere in the file.
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text.find("pw\""), std::string::npos);
}

TEST_F(SyncCommands, ConfiguringIsRefusedForUnknownPathsFilesOfOtherKindsAndNewRemotesWithoutPassword)
{
    const std::filesystem::path other = app.dir / "Other.kdbx";
    tarnwick::testing::write_database(other, tarnwick::testing::small_database());
    // The file itself is a valid database, so the refusal comes only from its path not being in
    // the configuration.
    EXPECT_EQ(configure(other).error, "that path is not a database of this app");

    struct Head {
        std::string name;
        std::string bytes;
        bool accepted;
    };
    // Builds a twelve-byte file head: four fixed bytes, the second value with its lowest byte
    // first, the bytes 01 00, and the major version with its lowest byte first. For 0xB54BFB67 and
    // 4 the last eight bytes are 67 fb 4b b5 01 00 04 00.
    auto head = [](std::uint32_t second, std::uint16_t major) {
        std::string bytes = {'\x03', '\xd9', '\xa2', '\x9a'};
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<char>(second >> (8 * i)));
        bytes += std::string{'\x01', '\x00', static_cast<char>(major & 0xff), static_cast<char>(major >> 8)};
        return bytes;
    };
    // The first case has accepted values but is one byte short, so length alone refuses it. The
    // major version counts only for 0xB54BFB67, where 3 passes while 2 and 5 fail; with 0xB54BFB65
    // even 9 passes.
    const Head heads[] = {
        {"short", head(0xB54BFB67, 4).substr(0, 11), false},
        {"text", "not a database at all", false},
        {"kdb", head(0xB54BFB65, 9), true},
        {"prerelease", head(0xB54BFB66, 7), true},
        {"kdbx2", head(0xB54BFB67, 2), false},
        {"kdbx5", head(0xB54BFB67, 5), false},
        {"kdbx3", head(0xB54BFB67, 3), true},
    };
    for (const Head& h : heads) {
        SCOPED_TRACE(h.name);
        const std::filesystem::path path = app.dir / (h.name + ".kdbx");
        std::ofstream(path, std::ios::binary) << h.bytes;
        remember(path);
        // Each file gets an address of its own, because an address already used by another
        // database would be refused for that reason instead.
        const CallResult result = configure(path, "pw", std::string(address) + h.name + ".kdbx");
        if (h.accepted) {
            EXPECT_TRUE(result.ok) << result.error;
        } else {
            EXPECT_EQ(result.error, system::path_text(path) + " is not a KeePass database");
            // The kind of file is checked before the entry changes, so a refused file keeps an
            // entry without a remote.
            EXPECT_FALSE(entry(path)->remote_url);
        }
    }
    // This path is in the configuration but has no file. The missing password is still reported,
    // and with a password the remote is accepted, since there is no content to check.
    const std::filesystem::path missing = app.dir / "Missing.kdbx";
    remember(missing);
    EXPECT_EQ(configure(missing, std::nullopt, "https://127.0.0.1:9/m.kdbx").error,
              "a password is needed for a new remote");
    EXPECT_TRUE(configure(missing, "pw", "https://127.0.0.1:9/m.kdbx").ok) << "a missing file skips the check";
}

TEST_F(SyncCommands, AnAddressIsOneDatabasesAndAUserNameChangeMovesThePassword)
{
    ASSERT_TRUE(configure(database()).ok);
    const std::filesystem::path second = app.dir / "Second.kdbx";
    remember(second);
    const std::string resolved = std::string(address) + "Vault.kdbx";
    // The second database gives the full file address, while the first was configured with the
    // folder. The comparison therefore has to use resolved addresses, and the message names the
    // database that holds the address.
    EXPECT_EQ(configure(second, "pw", resolved).error,
              system::path_text(database()) + " already syncs with that address");
    EXPECT_TRUE(configure(database(), std::nullopt).ok) << "the same database may ask again";

    // A recorded sync stays when only the user name changes.
    sync::SyncState synced;
    synced.last_sync = sync::SyncRecord{"\"e\"", "ab", "20260101T000000.000Z"};
    // The worker is taken out first, so that the state written by the test is what the next
    // sync_configure finds.
    stop_sync_worker(app.state(), database());
    ASSERT_TRUE(sync::save_sync_state(state_file(database()), synced));
    // Only the user name differs from the stored remote, and no password is sent. The command has
    // to take the password from the old account and store it under the new one, leaving no item
    // for ann.
    const nlohmann::json renamed = {{"path", system::path_text(database())}, {"remote_url", address},
                                    {"username", "bea"}};
    ASSERT_TRUE(app.call("sync_configure", renamed.dump()).ok);
    EXPECT_EQ(app.memory_keyring()->items(), (std::map<std::string, std::string>{{"bea@" + resolved, "pw"}}));
    EXPECT_EQ(entry(database())->username, "bea");
    EXPECT_EQ(sync::load_sync_state(state_file(database()))->last_sync, synced.last_sync);
    // A new address starts over as never synced.
    ASSERT_TRUE(app.call("sync_configure", args(database(), "https://127.0.0.1:9/elsewhere/", std::nullopt)).ok);
    // The call above changes the address and also goes back to ann, again without a password, and
    // is accepted because this database already has a remote. The recorded sync belonged to the
    // old address and must not be carried over, or the new server would seem to be in step
    // already.
    EXPECT_FALSE(sync::load_sync_state(state_file(database()))->last_sync);
}

TEST_F(SyncCommands, AKeyringThatFailsLeavesEverythingAsItWas)
{
    // Makes one keyring operation fail. After it neither the address nor a state file may exist,
    // since a remote without its password could not start a worker.
    app.memory_keyring()->fail_next("the keyring is locked");
    EXPECT_EQ(configure(database()).error, "keyring: the keyring is locked");
    EXPECT_FALSE(entry(database())->remote_url);
    EXPECT_FALSE(std::filesystem::exists(state_file(database())));
}

TEST_F(SyncCommands, WorkerControlAnswersForTheOpenDatabaseOnly)
{
    // With no database open, the status query answers null, while the commands that act on a
    // worker answer an error.
    EXPECT_EQ(app.call("sync_status").json, "null");
    EXPECT_EQ(app.call("sync_pause", R"({"paused": true})").error, "no database is open");
    EXPECT_EQ(app.call("sync_resolve", R"({"choice": "mine"})").error, "no database is open");
    EXPECT_EQ(app.call("sync_now").error, "no database is open");
    // The choice is matched exactly, so capitals, a trailing space and an empty text are all
    // refused. The message is about the choice even though no database is open, so the choice is
    // checked first.
    for (const std::string_view choice : {"Mine", "theirs ", "THEIRS", ""}) {
        // Moving the clock forward makes a new activity stamp differ from the old one; with a
        // clock standing still, the comparison below could not fail.
        app.clock.advance(std::chrono::seconds(5));
        const auto before = app.state().last_activity.value;
        const nlohmann::json json = {{"choice", choice}};
        EXPECT_EQ(app.call("sync_resolve", json.dump()).error, "unknown resolution " + std::string(choice));
        EXPECT_EQ(app.state().last_activity.value, before) << "refused before anything is stamped";
    }
    open();
    // An open database without a remote also gives null, so null means that there is no status to
    // show, not that nothing is open.
    EXPECT_EQ(app.call("sync_status").json, "null");
    EXPECT_EQ(app.call("sync_pause", R"({"paused": false})").error, "the open database has no remote");
    EXPECT_EQ(app.call("sync_now").error, "the open database has no remote");
    ASSERT_TRUE(configure(database()).ok);
    EXPECT_TRUE(app.call("sync_pause", R"({"paused": true})").ok);
    EXPECT_TRUE(app.call("sync_resolve", R"({"choice": "theirs"})").ok);
    // A worker that a sync on demand took out is started again.
    stop_sync_worker(app.state(), database());
    EXPECT_TRUE(app.call("sync_now").ok);
    EXPECT_TRUE(send_to_worker(app.state().sync_workers, database(), sync::SyncControl::local_change()));
}

TEST_F(SyncCommands, SyncNowAnswersTheFailedStartsMessage)
{
    open();
    ASSERT_TRUE(configure(database()).ok);
    stop_sync_worker(app.state(), database());
    const std::string resolved = std::string(address) + "Vault.kdbx";
    // Without the password the worker cannot be started again. The running worker had to be
    // stopped first, because it would otherwise still be there to take the message.
    ASSERT_TRUE(app.memory_keyring()->remove("ann@" + resolved));
    EXPECT_EQ(app.call("sync_now").error,
              "no password for ann at " + resolved + ": " + std::string(keyring_not_found_text));
    // The failed start is kept as this database's status, so a later query shows the same message
    // that sync_now returned.
    EXPECT_EQ(app.call("sync_status").json,
              R"({"state":"error","message":"no password for ann at )" + resolved + ": " +
                  std::string(keyring_not_found_text) + R"("})");
}

TEST_F(SyncCommands, SyncOnceWithoutARemoteStartsNothing)
{
    // The address in the arguments does not give the database a remote; only its configuration
    // entry counts.
    EXPECT_EQ(app.call("sync_once", args(database(), address, std::nullopt)).error, "this database has no remote");
    EXPECT_TRUE(snapshot_workers(app.state().sync_workers).empty());
    EXPECT_EQ(app.call("sync_once", R"({"path": "/nowhere.kdbx"})").error, "that path is not a database of this app");
}

TEST_F(SyncCommands, UnsyncedChangesFollowTheStateFile)
{
    const nlohmann::json json = {{"path", system::path_text(database())}};
    // The file exists but no sync was ever recorded, so its content counts as unsynced. Once the
    // file is removed there is nothing left to lose, and the answer changes without any sync.
    EXPECT_EQ(app.call("unsynced_changes", json.dump()).json, R"("never_synced")");
    std::filesystem::remove(database());
    EXPECT_EQ(app.call("unsynced_changes", json.dump()).json, R"("nothing")");
}

TEST_F(SyncCommands, TheMergeLogAnswersItsLastLines)
{
    EXPECT_EQ(app.call("merge_log", R"({"limit": 5})").json, "[]");
    open();
    EXPECT_EQ(app.call("merge_log", R"({"limit": 5})").json, "[]") << "never merged";
    const std::filesystem::path log = sync::merge_log_path(state_file(database()));
    // Nothing has been merged yet, so the folder of the log may not exist.
    std::filesystem::create_directories(log.parent_path());
    // Binary mode writes the line ends as given on every platform. A limit of 2 gives the last two
    // lines, oldest first, without their \r, and the final line end adds no empty line.
    std::ofstream(log, std::ios::binary) << "one\r\ntwo\r\nthree\r\n";
    EXPECT_EQ(app.call("merge_log", R"({"limit": 2})").json, R"(["two","three"])");
    EXPECT_EQ(app.call("merge_log", R"({"limit": 10})").json, R"(["one","two","three"])");
    EXPECT_EQ(app.call("merge_log", R"({"limit": 0})").json, "[]");
    // Only a \r directly before the line end is dropped, so the one between b and c stays. The
    // last line counts although no line end follows it.
    std::ofstream(log, std::ios::binary) << "a\nb\rc";
    EXPECT_EQ(app.call("merge_log", R"({"limit": 9})").json, R"(["a","b\rc"])");
    // A byte that is not valid UTF-8 makes the command fail, instead of returning a changed line.
    std::ofstream(log, std::ios::binary) << "bad \xff\n";
    EXPECT_FALSE(app.call("merge_log", R"({"limit": 9})").ok);
    EXPECT_FALSE(app.call("merge_log", R"({"limit": -1})").ok);
}

TEST_F(SyncCommands, ForgettingRemovesTheRemoteItsStateAndItsPasswordAndMayBeRepeated)
{
    ASSERT_TRUE(configure(database()).ok);
    const nlohmann::json json = {{"path", system::path_text(database())}};
    const CallResult forgot = app.call("sync_forget", json.dump());
    ASSERT_TRUE(forgot.ok) << forgot.error;
    EXPECT_EQ(forgot.json, "null");
    EXPECT_FALSE(entry(database())->remote_url);
    // The user name goes together with the address, which leaves the entry as it was before
    // configuring, while the database itself stays in the configuration.
    EXPECT_FALSE(entry(database())->username);
    EXPECT_FALSE(std::filesystem::exists(state_file(database())));
    EXPECT_TRUE(app.memory_keyring()->items().empty());
    EXPECT_FALSE(send_to_worker(app.state().sync_workers, database(), sync::SyncControl::local_change()));
    // The second call finds no remote, state file, password or worker, and must still succeed.
    EXPECT_TRUE(app.call("sync_forget", json.dump()).ok);
}

TEST_F(SyncCommands, ADownloadIsRefusedBeforeAnythingIsRecorded)
{
    // Each call below gets past the obstacle of the one before and meets the next: no path, a path
    // that was not picked, a target that exists, and an open database.
    const std::filesystem::path target = app.dir / "New.kdbx";
    const nlohmann::json with_path = {
        {"path", system::path_text(target)}, {"remote_url", address}, {"username", "ann"}, {"password", "pw"}};
    nlohmann::json without_path = with_path;
    without_path.erase("path");
    EXPECT_EQ(app.call("sync_download", without_path.dump()).error, "choose where to save the database");
    EXPECT_EQ(app.call("sync_download", with_path.dump()).error, "choose the file in the dialog");
    remember_picked_path(app.state(), target);
    // A folder is enough to occupy the name, so the check is about existence and not about regular
    // files. It is removed again so that the last call can be refused for the open database.
    std::filesystem::create_directory(target);
    EXPECT_EQ(app.call("sync_download", with_path.dump()).error, system::path_text(target) + " already exists");
    std::filesystem::remove(target);
    open();
    EXPECT_EQ(app.call("sync_download", with_path.dump()).error, "lock the open database first");
    // None of the four refusals may have stored the password or added an entry.
    EXPECT_TRUE(app.memory_keyring()->items().empty());
    EXPECT_FALSE(entry(target));
}

TEST_F(SyncCommands, AFailedDownloadPutsEverythingBack)
{
    const std::filesystem::path target = app.dir / "New.kdbx";
    // With the path picked, the target free and no database open, the command passes its checks
    // and fails only at the server.
    remember_picked_path(app.state(), target);
    const nlohmann::json json = {
        {"path", system::path_text(target)}, {"remote_url", address}, {"username", "ann"}, {"password", "pw"}};
    const CallResult result = app.call("sync_download", json.dump());
    ASSERT_FALSE(result.ok);
    // The exact text depends on how the connection fails, so only its presence is checked. What
    // follows must show no trace in the configuration, on disk, in the state folder or in the
    // keyring.
    EXPECT_FALSE(result.error.empty());
    EXPECT_FALSE(entry(target));
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_FALSE(std::filesystem::exists(state_file(target)));
    EXPECT_TRUE(app.memory_keyring()->items().empty());
}

}  // namespace
}  // namespace tarnwick::app
