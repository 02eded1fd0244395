// The daemon import's two commands on the application with sync supervision: the plan read from
// the daemon's files under HOME, and the takeover of passwords, sync state, merge logs, the unit
// and the configuration, with a stand-in systemctl.

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "config/config.hpp"
#include "state/worker_registry.hpp"
#include "support/sync_app.hpp"
#include "support/temp_dir.hpp"
#include "sync/remote_names.hpp"
#include "sync/state_file.hpp"

namespace tarnwick::app {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using tarnwick::testing::read_text;
using tarnwick::testing::write_file;

// Nothing listens there: the workers' passes fail at once, without leaving the machine.
constexpr std::string_view remote_a = "https://127.0.0.1:9/a.kdbx";
constexpr std::string_view remote_b = "https://127.0.0.1:9/b.kdbx";

// The daemon's files lie under app.home(), apart from the application's own sync_dir and
// config_path, which do not exist until a test or the import makes them.
class DaemonImportCommandsTest : public ::testing::Test {
protected:
    // The two entries differ on purpose: a has a name, a key file and "~" paths, while b has an
    // absolute path and neither name nor key. The user name stands once, at the top, for both.
    // Likewise one password is stored, under "me", and the takeover has to spread it over the
    // databases.
    DaemonImportCommandsTest()
    {
        fs::create_directories(state_dir());
        fs::create_directories(config_file().parent_path());
        write_file(config_file(), fmt::format("username = \"me\"\n[[database]]\nlocal_path = \"~/a.kdbx\"\n"
                                              "remote_url = \"{}\"\nname = \"a\"\nkey_file = \"~/a.key\"\n"
                                              "[[database]]\nlocal_path = \"{}\"\nremote_url = \"{}\"\n",
                                              remote_a, (app.home() / "b.kdbx").string(), remote_b));
        // A name this program makes beside a.kdbx: the worker that the takeover starts keeps it
        // (its pass fails at the network), where it would drop a stranger's name from the state
        // whenever it got there before the test's reading.
        write_file(state_dir() / "a.toml", fmt::format("pending_upload = \"{}\"\n", pending_upload));
        write_file(state_dir() / "a.merge.log", "merged once\n");
        app.memory_keyring()->store("me", kdbxmill::SecretText("daemon password"));
    }

    static constexpr std::string_view pending_upload = "a.kdbx.sync-20250301T101500.250Z";

    fs::path config_file() const { return app.home() / ".config/tarnwick/config.toml"; }
    fs::path state_dir() const { return app.home() / ".local/share/tarnwick/state"; }
    fs::path unit() const { return app.home() / ".config/systemd/user/tarnwick.service"; }

    // A stand-in that records its arguments and answers with the status (and a line on stderr).
    void stand_in_systemctl(int status)
    {
        fs::create_directories(systemctl().parent_path());
        // Each argument goes on a line of its own, so a test can read back exactly how the words
        // were split. The file appears only if the script ran, and its absence is therefore proof
        // that it did not. Mode 0755 makes the script executable.
        write_file(systemctl(), "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + arguments().string() +
                                                 "'\necho 'Failed to connect to bus: No medium found' >&2\nexit " +
                                                 std::to_string(status) + "\n",
                   0755);
    }
    fs::path arguments() const { return app.dir / "systemctl.args"; }
    fs::path systemctl() { return app.app.services().systemctl; }

    testing::SyncApp app;
};

TEST_F(DaemonImportCommandsTest, ThePlanDescribesTheDaemonsDatabases)
{
    // a.kdbx is already in the application's configuration, so the plan names it under "existing"
    // and still lists it among the databases.
    app.state().config.value.database.push_back(config::DatabaseEntry{.path = app.home() / "a.kdbx"});
    fs::create_directories(unit().parent_path());
    write_file(unit(), "[Unit]\n");
    const testing::CallResult planned = app.call("import_daemon_plan");
    ASSERT_TRUE(planned.ok) << planned.error;
    // What the daemon's file leaves out is filled in: b takes its name from b.kdbx and has a null
    // key file, both entries carry the shared user name, and "~" is expanded to the home folder.
    EXPECT_EQ(json::parse(planned.json),
              json({{"databases", json::array({json{{"name", "a"}, {"local_path", (app.home() / "a.kdbx").string()},
                                                    {"remote_url", remote_a}, {"username", "me"},
                                                    {"key_file", (app.home() / "a.key").string()}},
                                               json{{"name", "b"}, {"local_path", (app.home() / "b.kdbx").string()},
                                                    {"remote_url", remote_b}, {"username", "me"}, {"key_file", nullptr}}})},
                    {"existing", json::array({(app.home() / "a.kdbx").string()})},
                    {"unit_present", true}}));
    // Comparing parsed JSON ignores the order of keys, so the raw text is checked too: index 1 is
    // the place right after the opening brace.
    EXPECT_EQ(planned.json.find("\"databases\""), 1u);
}

TEST_F(DaemonImportCommandsTest, WithoutTheDaemonsConfigurationThereIsNothingToImport)
{
    // With no file the plan succeeds and answers null, while applying is an error.
    fs::remove(config_file());
    EXPECT_EQ(app.call("import_daemon_plan").json, "null");
    EXPECT_EQ(app.call("import_daemon_apply").error, "there is no daemon config to import");
    // A file that is there but lacks a user name is an error for the plan as well, not a null.
    write_file(config_file(), "local_path = \"x\"\nremote_url = \"u\"\n");
    EXPECT_EQ(app.call("import_daemon_plan").error, "sync config: daemon config has no username");
}

TEST_F(DaemonImportCommandsTest, TheTakeoverMovesEverythingOverAndStartsTheWorkers)
{
    // Checks what the fixture relies on: were the name not recognised, the pending upload read
    // below would depend on how far the worker had got.
    ASSERT_TRUE(sync::is_temporary_upload_name("a.kdbx", pending_upload));
    fs::create_directories(unit().parent_path());
    write_file(unit(), "[Unit]\n");
    stand_in_systemctl(0);
    const testing::CallResult applied = app.call("import_daemon_apply");
    ASSERT_TRUE(applied.ok) << applied.error;
    const fs::path a = app.home() / "a.kdbx";
    const fs::path b = app.home() / "b.kdbx";
    EXPECT_EQ(json::parse(applied.json), json({{"imported", {a.string(), b.string()}}, {"unit_error", nullptr}}));
    EXPECT_EQ(read_text(arguments()), "--user\ndisable\n--now\ntarnwick.service\n");
    const auto items = app.memory_keyring()->items();
    // The single daemon password now stands once for each database, under the user name, "@" and
    // the remote URL.
    EXPECT_EQ(items.at("me@" + std::string(remote_a)), "daemon password");
    EXPECT_EQ(items.at("me@" + std::string(remote_b)), "daemon password");
    // The state file's place is derived from the database's path, and the merge log sits beside it
    // under the same name with another extension.
    const fs::path state_a = sync::state_file_path(app.state().sync_dir, a);
    EXPECT_EQ(sync::load_sync_state(state_a).value().pending_upload, pending_upload);
    EXPECT_EQ(read_text(fs::path(state_a).replace_extension("merge.log")), "merged once\n");

    // Loaded from disk, not taken from memory; the comparison further down then shows that the
    // shared configuration holds the same.
    const config::Config saved = config::Config::load(app.state().config_path).value();
    ASSERT_EQ(saved.database.size(), 2u);
    EXPECT_EQ(saved.database[0].remote_url, remote_a);
    EXPECT_EQ(saved.database[0].username, "me");
    EXPECT_EQ(saved.database[0].key_file, app.home() / "a.key");
    EXPECT_EQ(saved.database[1].remote_url, remote_b);
    EXPECT_EQ(app.state().config.value, saved);
    const auto rows = snapshot_workers(app.state().sync_workers);
    ASSERT_EQ(rows.size(), 2u);
    // The daemon's own files stay.
    EXPECT_TRUE(fs::exists(config_file()));
    EXPECT_TRUE(fs::exists(state_dir() / "a.toml"));
}

TEST_F(DaemonImportCommandsTest, AFailedDisableIsReportedAndTheImportGoesOn)
{
    fs::create_directories(unit().parent_path());
    write_file(unit(), "[Unit]\n");
    stand_in_systemctl(1);
    const testing::CallResult applied = app.call("import_daemon_apply");
    ASSERT_TRUE(applied.ok) << applied.error;
    // The error is made of the program's path, its arguments and the line it wrote to stderr. It
    // is reported inside a successful answer, and both databases are still saved.
    EXPECT_EQ(json::parse(applied.json)["unit_error"],
              "sync config: " + systemctl().string() +
                  " --user disable --now tarnwick.service: Failed to connect to bus: No medium found");
    EXPECT_EQ(config::Config::load(app.state().config_path).value().database.size(), 2u);
}

// No unit file is written here, so systemctl is not called and unit_error is null, just as after a
// disable that worked.
TEST_F(DaemonImportCommandsTest, WithoutTheUnitNoProgramRuns)
{
    stand_in_systemctl(0);
    const testing::CallResult applied = app.call("import_daemon_apply");
    ASSERT_TRUE(applied.ok) << applied.error;
    EXPECT_EQ(json::parse(applied.json)["unit_error"], nullptr);
    EXPECT_FALSE(fs::exists(arguments()));
}

// The password is looked up before anything is written: after the failure there are no new keyring
// entries, no sync folder and no configuration file.
TEST_F(DaemonImportCommandsTest, AMissingPasswordChangesNothing)
{
    (void)app.memory_keyring()->remove("me");
    const testing::CallResult applied = app.call("import_daemon_apply");
    EXPECT_FALSE(applied.ok);
    EXPECT_EQ(applied.error, "sync config: the daemon's password for me: No matching entry found in secure storage");
    EXPECT_TRUE(app.memory_keyring()->items().empty());
    EXPECT_FALSE(fs::exists(app.state().sync_dir));
    EXPECT_FALSE(fs::exists(app.state().config_path));
}

TEST_F(DaemonImportCommandsTest, AnUnreadableConfigurationIsKeptAsideAndTheSharedOneSaved)
{
    // This setting is only in memory, as the file on disk cannot be parsed. Finding 60 in the
    // saved file shows that the import built on the shared configuration and did not start from
    // defaults.
    app.state().config.value.settings.poll_interval_secs = 60;
    fs::create_directories(app.state().config_path.parent_path());
    write_file(app.state().config_path, "this is [ not toml");
    const testing::CallResult applied = app.call("import_daemon_apply");
    ASSERT_TRUE(applied.ok) << applied.error;
    const config::Config saved = config::Config::load(app.state().config_path).value();
    EXPECT_EQ(saved.settings.poll_interval_secs, 60u);
    EXPECT_EQ(saved.database.size(), 2u);
    bool kept_aside = false;
    // The name is matched by its prefix because the rest of it varies, and the content must be the
    // broken text unchanged.
    for (const auto& file : fs::directory_iterator(app.state().config_path.parent_path()))
        kept_aside |= file.path().filename().string().starts_with("config.toml.unreadable-") &&
                      read_text(file.path()) == "this is [ not toml";
    EXPECT_TRUE(kept_aside);
}

}  // namespace
}  // namespace tarnwick::app
