#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>
#include <string>

#include "import/daemon/daemon_takeover.hpp"
#include "support/temp_dir.hpp"
#include "sync/merge_log.hpp"
#include "sync/state_file.hpp"

namespace tarnwick::imports {
namespace {

namespace fs = std::filesystem;

// The keyring as a map from account to password; a store can be made to fail.
class MapKeyring final : public DaemonKeyring {
public:
    // The daemon's password is looked up under the bare account name, such as "me". The failure
    // text is checked later, as it becomes the end of the takeover's message.
    kdbxmill::Result<kdbxmill::SecretText, std::string> remote_password(std::string_view account) override
    {
        const auto found = items.find(std::string(account));
        if (found == items.end())
            return kdbxmill::fail(std::string("no such secret item"));
        return kdbxmill::SecretText(found->second);
    }
    // Stored passwords go under "user@remote", so they never replace the daemon's own item "me"
    // and two remotes of one user stay apart. A refused store returns before the map is touched.
    kdbxmill::Result<void, std::string> store(std::string_view username, std::string_view remote_url,
                                              const kdbxmill::SecretText& password) override
    {
        if (fail_store)
            return kdbxmill::fail(std::string("the keyring is locked"));
        items[std::string(username) + "@" + std::string(remote_url)] = std::string(password.view());
        return {};
    }

    std::map<std::string, std::string> items;
    bool fail_store = false;
};

// A complete state with a finished sync. The escaped quotes are part of the version value itself,
// so carrying the state over must preserve them.
constexpr std::string_view synced_state = R"([last_sync]
remote_version = "\"etag-1\""
local_sha256 = "00ff"
synced_at = "20250301T101500.000Z"
)";

class DaemonTakeoverTest : public ::testing::Test {
protected:
    DaemonTakeoverTest()
    {
        paths = DaemonPaths{dir.path(), dir / ".config/tarnwick/config.toml", dir / ".local/share/tarnwick/state",
                            dir / "app-sync"};
        // The daemon's state directory is created but the application's sync directory is not. A
        // test can therefore tell from its absence that nothing was written.
        fs::create_directories(paths.state_dir);
        keyring.items["me"] = "daemon password";
    }

    // The name selects the daemon's files, so "main" goes with main.toml and main.merge.log. Plans
    // with two databases whose passwords are checked pass a second remote, because the keyring key
    // is made of user and remote and would otherwise be the same.
    ImportDatabase database(std::string name, std::string remote = "https://dav.example/a.kdbx")
    {
        return ImportDatabase{name, dir / (name + ".kdbx"), std::move(remote), "me", std::nullopt};
    }
    // The application's state file is found from the database's local path, whereas the daemon's
    // is found from its name.
    fs::path app_state(const ImportDatabase& db) const { return sync::state_file_path(paths.sync_dir, db.local_path); }

    testing::TempDir dir;
    DaemonPaths paths;
    MapKeyring keyring;
};

TEST_F(DaemonTakeoverTest, PasswordsStateAndMergeLogsMoveOver)
{
    ImportPlan plan{{database("main"), database("work", "https://dav.example/w.kdbx")}, {}, false};
    testing::write_file(paths.state_dir / "main.toml", synced_state);
    // The unusual mode 0640 shows that the permissions are carried along with the text.
    testing::write_file(paths.state_dir / "main.merge.log", "line one\nline two\n", 0640);
    // The second database has an unfinished upload and no merge log, which is no error: its state
    // moves and no log is created.
    testing::write_file(paths.state_dir / "work.toml", "pending_upload = \"x.tmp\"\n");
    auto imported = take_over_databases(plan, paths, keyring);
    ASSERT_TRUE(imported.has_value()) << imported.error().message();
    EXPECT_EQ(*imported, (std::vector<fs::path>{plan.databases[0].local_path, plan.databases[1].local_path}));
    EXPECT_EQ(keyring.items["me@https://dav.example/a.kdbx"], "daemon password");
    EXPECT_EQ(keyring.items["me@https://dav.example/w.kdbx"], "daemon password");
    // The two states are compared after loading, so the check is about their content and not about
    // how the TOML is laid out.
    EXPECT_EQ(sync::load_sync_state(app_state(plan.databases[0])).value(),
              sync::load_sync_state(paths.state_dir / "main.toml").value());
    EXPECT_EQ(sync::load_sync_state(app_state(plan.databases[1])).value().pending_upload, "x.tmp");
    const fs::path log = sync::merge_log_path(app_state(plan.databases[0]));
    EXPECT_EQ(testing::read_text(log), "line one\nline two\n");
    EXPECT_EQ(testing::mode_of(log), 0640u);
    EXPECT_FALSE(fs::exists(sync::merge_log_path(app_state(plan.databases[1]))));
    // The daemon's own files stay.
    EXPECT_TRUE(fs::exists(paths.state_dir / "main.merge.log"));
}

// The password is read before anything is written. When it is missing, the keyring still holds
// just the unrelated item, which is not used in its place, and the sync directory has not been
// created.
TEST_F(DaemonTakeoverTest, AMissingPasswordChangesNothing)
{
    keyring.items.clear();
    keyring.items["someone else"] = "x";
    testing::write_file(paths.state_dir / "main.toml", synced_state);
    auto imported = take_over_databases(ImportPlan{{database("main")}, {}, false}, paths, keyring);
    ASSERT_FALSE(imported.has_value());
    EXPECT_EQ(imported.error().message(), "sync config: the daemon's password for me: no such secret item");
    EXPECT_EQ(keyring.items.size(), 1u);
    EXPECT_FALSE(fs::exists(paths.sync_dir));
}

TEST_F(DaemonTakeoverTest, AStoreFailureEndsTheTakeover)
{
    keyring.fail_store = true;
    auto imported = take_over_databases(ImportPlan{{database("main")}, {}, false}, paths, keyring);
    ASSERT_FALSE(imported.has_value());
    // The keyring's own text is kept at the end of the message, after a prefix that places the
    // failure.
    EXPECT_EQ(imported.error().message(), "sync config: keyring: the keyring is locked");
}

// Nothing is rolled back when a later database fails. By the time the second state is read, both
// passwords are stored and the first state is in place, so the error leaves these behind.
TEST_F(DaemonTakeoverTest, AnUnreadableStateOfTheSecondDatabaseKeepsWhatTheFirstCarried)
{
    ImportPlan plan{{database("main"), database("work", "https://dav.example/w.kdbx")}, {}, false};
    testing::write_file(paths.state_dir / "main.toml", synced_state);
    // This array is never closed, so the text cannot be parsed as TOML.
    testing::write_file(paths.state_dir / "work.toml", "last_sync = [");
    auto imported = take_over_databases(plan, paths, keyring);
    ASSERT_FALSE(imported.has_value());
    EXPECT_TRUE(imported.error().message().starts_with("sync state: ")) << imported.error().message();
    EXPECT_EQ(keyring.items.count("me@https://dav.example/a.kdbx"), 1u);
    EXPECT_EQ(keyring.items.count("me@https://dav.example/w.kdbx"), 1u);
    EXPECT_TRUE(fs::exists(app_state(plan.databases[0])));
    EXPECT_FALSE(fs::exists(app_state(plan.databases[1])));
}

TEST_F(DaemonTakeoverTest, ASingleDatabaseFallsBackToTheStateBesideTheStateDirectory)
{
    // These two files carry no database name, so they can be matched to a database only when the
    // plan has exactly one.
    const fs::path parent = paths.state_dir.parent_path();
    testing::write_file(parent / "state.toml", synced_state);
    testing::write_file(parent / "merge.log", "fallback log\n");
    const ImportDatabase main = database("main");
    ASSERT_TRUE(take_over_databases(ImportPlan{{main}, {}, false}, paths, keyring).has_value());
    EXPECT_TRUE(sync::load_sync_state(app_state(main)).value().last_sync.has_value());
    EXPECT_EQ(testing::read_text(sync::merge_log_path(app_state(main))), "fallback log\n");

    // With two databases the fallback is not used, and one without its own state carries nothing.
    const ImportDatabase other = database("other");
    const ImportDatabase second = database("second");
    // The two files beside the state directory are still there from the first half. The missing
    // results therefore show that the number of databases, not a lack of files, turns the fallback
    // off. A database without any state is still taken over successfully.
    ASSERT_TRUE(take_over_databases(ImportPlan{{other, second}, {}, false}, paths, keyring).has_value());
    EXPECT_FALSE(fs::exists(app_state(other)));
    EXPECT_FALSE(fs::exists(app_state(second)));
}

TEST_F(DaemonTakeoverTest, AMergeLogMustBeARegularFileOrALinkToOne)
{
    const ImportDatabase main = database("main");
    testing::write_file(paths.state_dir / "main.toml", synced_state);
    testing::write_file(dir / "real.log", "through a link\n");
    // The link is followed, so the application receives the text of the target.
    fs::create_symlink(dir / "real.log", paths.state_dir / "main.merge.log");
    ASSERT_TRUE(take_over_databases(ImportPlan{{main}, {}, false}, paths, keyring).has_value());
    EXPECT_EQ(testing::read_text(sync::merge_log_path(app_state(main))), "through a link\n");

    // The link must be removed first, since a directory is now created under the same name. A
    // directory as a merge log is an error, unlike a missing log, which is simply skipped.
    fs::remove(paths.state_dir / "main.merge.log");
    fs::create_directory(paths.state_dir / "main.merge.log");
    auto imported = take_over_databases(ImportPlan{{main}, {}, false}, paths, keyring);
    ASSERT_FALSE(imported.has_value());
    EXPECT_EQ(imported.error().message(), "the source path is neither a regular file nor a symlink to a regular file");
    // The state file was carried before the log failed.
    EXPECT_TRUE(fs::exists(app_state(main)));
}

TEST_F(DaemonTakeoverTest, RunningTheTakeoverAgainReplacesWhatItWrote)
{
    const ImportDatabase main = database("main");
    testing::write_file(paths.state_dir / "main.toml", synced_state);
    testing::write_file(paths.state_dir / "main.merge.log", "first\n");
    ASSERT_TRUE(take_over_databases(ImportPlan{{main}, {}, false}, paths, keyring).has_value());
    // The log is replaced, not appended to: after the second run the copy reads "second" alone.
    // The password under the same key is replaced as well, so repeating the takeover picks up
    // newer values.
    testing::write_file(paths.state_dir / "main.merge.log", "second\n");
    keyring.items["me"] = "new password";
    ASSERT_TRUE(take_over_databases(ImportPlan{{main}, {}, false}, paths, keyring).has_value());
    EXPECT_EQ(testing::read_text(sync::merge_log_path(app_state(main))), "second\n");
    EXPECT_EQ(keyring.items["me@https://dav.example/a.kdbx"], "new password");
}

// A stand-in for systemctl that records its arguments and answers as told.
class StandInSystemctl {
public:
    // Writes a shell script that records each argument on its own line, prints to standard output,
    // optionally prints a line to standard error and exits with the given status. The line is used
    // as a printf format inside single quotes, so it must not contain a single quote, a percent
    // sign or a backslash.
    StandInSystemctl(const fs::path& dir, int status, std::string_view stderr_line)
        : program_(dir / "systemctl"), record_(dir / "systemctl.args")
    {
        // The script must be executable, hence mode 0755. Its "some output" goes to standard
        // output, so the exact message expected in the failure test also shows that this stream is
        // left out of the error.
        testing::write_file(program_,
                            "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record_.string() + "'\necho 'some output'\n" +
                                (stderr_line.empty() ? "" : "printf '" + std::string(stderr_line) + "\\n' >&2\n") +
                                "exit " + std::to_string(status) + "\n",
                            0755);
    }
    const fs::path& program() const { return program_; }
    std::string arguments() const { return testing::read_text(record_); }

private:
    fs::path program_;
    fs::path record_;
};

TEST_F(DaemonTakeoverTest, TheUnitIsDisabledThroughSystemctl)
{
    const StandInSystemctl succeeds(dir.path(), 0, "");
    ASSERT_TRUE(disable_daemon_unit(succeeds.program()).has_value());
    // One argument per line makes their boundaries visible: four separate arguments arrive in this
    // order, not one joined string.
    EXPECT_EQ(succeeds.arguments(), "--user\ndisable\n--now\ntarnwick.service\n");
}

TEST_F(DaemonTakeoverTest, AFailingSystemctlIsReportedWithItsStandardError)
{
    // The two leading spaces are missing from the expected message, so the error text is trimmed
    // before it is added after the full command line.
    const StandInSystemctl fails(dir.path(), 1, "  Failed to disable unit: Unit file tarnwick.service does not exist.");
    auto disabled = disable_daemon_unit(fails.program());
    ASSERT_FALSE(disabled.has_value());
    EXPECT_EQ(disabled.error().message(), "sync config: " + fails.program().string() +
                                              " --user disable --now tarnwick.service: Failed to disable unit: Unit "
                                              "file tarnwick.service does not exist.");
    // A program that cannot be started is reported with its path and the system's reason, without
    // the arguments, because there is no standard error to quote.
    auto missing = disable_daemon_unit(dir / "no-systemctl");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().message(),
              "sync config: " + (dir / "no-systemctl").string() + ": No such file or directory (os error 2)");
}

TEST_F(DaemonTakeoverTest, TheRealSystemctlWithoutAUserManagerFails)
{
    if (!fs::exists("/usr/bin/systemctl"))
        GTEST_SKIP() << "no /usr/bin/systemctl";
    // No user manager answers for this process: no runtime directory, no session bus.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string saved_runtime = runtime == nullptr ? "" : runtime;
    // systemctl --user finds its manager through this directory. Pointing it to one that does not
    // exist makes the call fail before it can touch a real unit of the user who runs the tests.
    setenv("XDG_RUNTIME_DIR", (dir / "no-runtime").c_str(), 1);
    auto disabled = disable_daemon_unit("/usr/bin/systemctl");
    // The variable is restored before the first assertion that can end the test, so a failure
    // below does not leave the changed value to later tests.
    if (runtime != nullptr)
        setenv("XDG_RUNTIME_DIR", saved_runtime.c_str(), 1);
    else
        unsetenv("XDG_RUNTIME_DIR");
    ASSERT_FALSE(disabled.has_value());
    // The wording after the prefix is systemctl's own and may vary. The checks below therefore ask
    // only that some text follows and that its final newline has been trimmed.
    const std::string prefix = "sync config: /usr/bin/systemctl --user disable --now tarnwick.service: ";
    EXPECT_TRUE(disabled.error().message().starts_with(prefix)) << disabled.error().message();
    EXPECT_GT(disabled.error().message().size(), prefix.size());
    EXPECT_NE(disabled.error().message().back(), '\n');
}

TEST_F(DaemonTakeoverTest, RemotesAndKeyFilesAreRemembered)
{
    // The plan covers three cases: "a" is remembered and brings a new key file, "b" is remembered
    // and brings none, and "c" is not known yet. The plan writes the path of "a" with a double
    // slash, which std::filesystem compares as equal, so no second entry appears for it.
    config::Config config;
    config.database.push_back(config::DatabaseEntry{.path = "/home/u/a.kdbx", .key_file = "/keys/old.key",
                                                    .last_opened = "20250101T000000.000Z",
                                                    .remote_url = "https://old.example/a", .username = "old"});
    config.database.push_back(config::DatabaseEntry{.path = "/home/u/b.kdbx", .key_file = "/keys/b.key"});
    ImportPlan plan{{ImportDatabase{"a", "/home/u//a.kdbx", "https://dav.example/a", "me", fs::path("/keys/new.key")},
                     ImportDatabase{"b", "/home/u/b.kdbx", "https://dav.example/b", "me", std::nullopt},
                     ImportDatabase{"c", "/home/u/c.kdbx", "https://dav.example/c", "me", fs::path("/keys/c.key")}},
                    {},
                    false};
    apply_daemon_remotes(config, plan);
    ASSERT_EQ(config.database.size(), 3u);
    // The remote, the user name and the key file come from the plan, while the time of last
    // opening is kept because the plan says nothing about it.
    EXPECT_EQ(config.database[0], (config::DatabaseEntry{.path = "/home/u/a.kdbx", .key_file = "/keys/new.key",
                                                         .last_opened = "20250101T000000.000Z",
                                                         .remote_url = "https://dav.example/a", .username = "me"}));
    // A plan without a key file does not erase the remembered one; only the remote data of this
    // entry changes.
    EXPECT_EQ(config.database[1].key_file, fs::path("/keys/b.key"));
    EXPECT_EQ(config.database[1].remote_url, "https://dav.example/b");
    // The unknown database is added at the end with its key file, and its time of last opening
    // stays unset.
    EXPECT_EQ(config.database[2], (config::DatabaseEntry{.path = "/home/u/c.kdbx", .key_file = "/keys/c.key",
                                                         .remote_url = "https://dav.example/c", .username = "me"}));
}

}  // namespace
}  // namespace tarnwick::imports
