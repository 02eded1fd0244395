/*
 * Runs the configuration commands through the dispatcher and compares the JSON answer, the shared
 * copy in the app state and config.toml on disk. Reading commands answer from the shared copy and
 * leave the file alone. Writing commands start from the file, save it, and then bring the shared
 * copy in line, so a failed save leaves that copy as it was. Side effects come last, once the
 * config and vault mutexes are free, and WatchedServices records them in order together with the
 * state of those mutexes.
 */
#include "commands/config_commands.hpp"

#include <atomic>

#include <fmt/format.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/app_fixture.hpp"
#include "config/memory_lock.hpp"
#include "support/vault_on_disk.hpp"

namespace tarnwick::app {
namespace {

using testing::AppFixture;
using nlohmann::ordered_json;

// Compared as text, so the order of the keys counts as well as their values. The adjacent literals
// join into one string without spaces.
constexpr std::string_view default_settings_json =
    R"({"lock_after_secs":300,"lock_on_hide":false,"clipboard_clear_secs":30,"backups_to_keep":10,)"
    R"("poll_interval_secs":300,"password_check_days":14,"browser_integration":false,"entry_sort":"title",)"
    R"("ssh_agent":false,"lock_memory":false})";

// Reads the file anew at every call, so a test can set what was saved against the shared copy.
config::Config saved(const AppFixture& app)
{
    return MUST(config::Config::load(app.config_path()));
}

// Services that record what they were asked, and whether the config mutex was free then.
struct WatchedServices {
    // The hooks capture this, so the object must stay in place while commands run. They replace
    // the real services, so a test neither locks memory nor starts an agent.
    explicit WatchedServices(AppFixture& fixture) : app(fixture)
    {
        Services& services = app.app.services();
        // A held mutex changes the recorded string, here as a suffix and in the other two hooks as
        // a prefix. Comparing the list of calls therefore checks the locking too.
        services.apply_services = [this](AppHandle&) { calls.push_back(free_config() ? "apply_services" : "apply_services (locked)"); };
        services.apply_memory_lock = [this](bool on) {
            calls.push_back(std::string(free_config() ? "" : "(locked) ") + (on ? "lock_memory on" : "lock_memory off"));
            // The same outcome is answered for on and off, since these tests look at the calls and
            // not at the reported status.
            return config::MemoryLock::locked();
        };
        services.restart_ssh_agent = [this](AppHandle&, bool on) {
            calls.push_back(std::string(free_config() ? "" : "(locked) ") + (on ? "ssh_agent on" : "ssh_agent off"));
        };
    }
    // True when both the config and the vault mutex could be taken. Both are let go again on
    // return, so asking does not hold up the command.
    bool free_config()
    {
        std::unique_lock lock(app.state().config.mutex, std::try_to_lock);
        std::unique_lock vault(app.state().vault.mutex, std::try_to_lock);
        return lock.owns_lock() && vault.owns_lock();
    }
    AppFixture& app;
    std::vector<std::string> calls;
};

TEST(ConfigCommands, ConfigGetAnswersTheSharedCopyInWireOrder)
{
    AppFixture app;
    // A bare entry and a full one. The expected text shows the difference: an unset key_file or
    // last_opened is written as null, while the remaining unset keys, such as remote_url and
    // quick_unlock, are left out.
    app.state().config.value.database.push_back(config::DatabaseEntry{.path = "/d/a.kdbx"});
    app.state().config.value.database.push_back(config::DatabaseEntry{
        .path = "/d/b.kdbx", .key_file = "/k/b.key", .last_opened = "20250301T101500.000Z",
        .remote_url = "https://dav.example/b.kdbx", .username = "u", .password_checked = "20250301T101500.000Z",
        .quick_unlock = true});
    const auto result = app.call("config_get");
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.json,
              std::string(R"({"settings":)") + std::string(default_settings_json) +
                  R"(,"database":[{"path":"/d/a.kdbx","key_file":null,"last_opened":null},)"
                  R"({"path":"/d/b.kdbx","key_file":"/k/b.key","last_opened":"20250301T101500.000Z",)"
                  R"("remote_url":"https://dav.example/b.kdbx","username":"u","password_checked":"20250301T101500.000Z",)"
                  R"("quick_unlock":true}]})");
    EXPECT_FALSE(std::filesystem::exists(app.config_path())) << "readers never touch the file";
}

TEST(ConfigCommands, LastExportIsAnsweredWhenThereIsOne)
{
    AppFixture app;
    // The pair login and 3 becomes an object with kind and count in the answer. The exact text in
    // the test above shows that last_export is absent when there is none.
    app.state().config.value.last_export = config::LastExport{"20250301T101500.000Z", "/d/a.kdbx", {{"login", 3}}};
    const auto answer = ordered_json::parse(app.call("config_get").json);
    EXPECT_EQ(answer["last_export"].dump(), R"({"at":"20250301T101500.000Z","database":"/d/a.kdbx","counts":[{"kind":"login","count":3}]})");
}

TEST(ConfigCommands, RecentDatabasesAnswersTheListInStoredOrder)
{
    AppFixture app;
    // Deliberately unsorted: sorted by path, /a.kdbx would come first and /z.kdbx last, and both
    // index checks below would fail.
    for (const char* path : {"/z.kdbx", "/a.kdbx", "/m.kdbx"})
        app.state().config.value.database.push_back(config::DatabaseEntry{.path = path});
    const auto list = ordered_json::parse(app.call("recent_databases").json);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0]["path"], "/z.kdbx");
    EXPECT_EQ(list[2]["path"], "/m.kdbx");
    EXPECT_FALSE(list[0].contains("remote_url"));
}

TEST(ConfigCommands, ConfigSetRoundTripsThroughConfigToml)
{
    AppFixture app;
    // 18446744073709551615 is 2^64 - 1, the largest unsigned 64-bit value. It does not fit a
    // signed integer and a double would round it, so it shows that the number stays unsigned all
    // the way. The unknown key must be ignored, not refused.
    const auto result = app.call("config_set", R"({"settings": {"lock_after_secs": 18446744073709551615,
        "lock_on_hide": true, "clipboard_clear_secs": 0, "backups_to_keep": 3, "poll_interval_secs": 60,
        "password_check_days": 0, "browser_integration": true, "entry_sort": "modified", "ssh_agent": false,
        "lock_memory": false, "unknown": [1]}})");
    ASSERT_TRUE(result.ok) << result.error;
    const config::Settings expected{.lock_after_secs = 18446744073709551615u, .lock_on_hide = true,
                                    .clipboard_clear_secs = 0, .backups_to_keep = 3, .poll_interval_secs = 60,
                                    .password_check_days = 0, .browser_integration = true,
                                    .entry_sort = config::EntrySort::Modified};
    EXPECT_EQ(saved(app).settings, expected);
    EXPECT_EQ(app.state().config.value, saved(app));
    // The answer is the saved configuration, and config_get answers it again.
    EXPECT_EQ(result.json, app.call("config_get").json);
    // Read back as an unsigned 64-bit number, so the answer is checked for the full value as well
    // as the file.
    EXPECT_EQ(ordered_json::parse(result.json)["settings"]["lock_after_secs"].get<std::uint64_t>(), 18446744073709551615u);
}

TEST(ConfigCommands, MissingKeysTakeTheDefaultsNotTheCurrentValues)
{
    AppFixture app;
    ASSERT_TRUE(app.call("config_set", R"({"settings": {"lock_after_secs": 5, "lock_on_hide": true}})").ok);
    // lock_after_secs is left out this time, so it returns to its default of 300 instead of
    // keeping the 5 saved just before. A caller must send the whole set of settings, not just the
    // changed ones.
    const auto result = app.call("config_set", R"({"settings": {"lock_on_hide": true}})");
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(saved(app).settings, (config::Settings{.lock_on_hide = true}));
    ASSERT_TRUE(app.call("config_set", R"({"settings": {}})").ok);
    EXPECT_EQ(saved(app).settings, config::Settings{});
}

TEST(ConfigCommands, AWriterStartsFromTheFileNotTheSharedCopy)
{
    AppFixture app;
    config::Config on_disk;
    on_disk.database.push_back(config::DatabaseEntry{.path = "/d/from-file.kdbx"});
    ASSERT_TRUE(on_disk.save(app.config_path()).has_value());
    // File and shared copy now hold different databases. After the write just the file's entry is
    // left, so something put into the shared copy without being saved is lost at the next write.
    app.state().config.value.database.push_back(config::DatabaseEntry{.path = "/d/in-memory.kdbx"});
    ASSERT_TRUE(app.call("config_set", R"({"settings": {}})").ok);
    ASSERT_EQ(app.state().config.value.database.size(), 1u);
    EXPECT_EQ(app.state().config.value.database[0].path, "/d/from-file.kdbx");
}

TEST(ConfigCommands, ConfigSetReachesTheOpenVaultsBackups)
{
    AppFixture app;
    tarnwick::testing::VaultOnDisk disk;
    app.state().vault.vault.emplace(disk.open());
    // The vault is already open with its own backup count, so the new setting has to be handed to
    // it. The 2 differs from the default of 10, which makes the handing over visible.
    ASSERT_TRUE(app.call("config_set", R"({"settings": {"backups_to_keep": 2}})").ok);
    EXPECT_EQ(app.state().vault.vault->backups_to_keep(), 2u);
}

TEST(ConfigCommands, SideEffectsRunAfterTheLocksAreReleasedAndOnlyForChanges)
{
    AppFixture app;
    WatchedServices watched(app);
    // Nothing differs from the defaults here, yet apply_services runs. It follows every successful
    // config_set in this test, while the memory lock and the agent are touched when their own
    // setting flips.
    ASSERT_TRUE(app.call("config_set", R"({"settings": {}})").ok);
    EXPECT_EQ(watched.calls, (std::vector<std::string>{"apply_services"}));
    watched.calls.clear();
    // Both switches go from off to on, and the memory lock is handled before the agent.
    ASSERT_TRUE(app.call("config_set", R"({"settings": {"ssh_agent": true, "lock_memory": true}})").ok);
    EXPECT_EQ(watched.calls, (std::vector<std::string>{"apply_services", "lock_memory on", "ssh_agent on"}));
    watched.calls.clear();
    // The same settings a second time: neither switch flips, so just apply_services is left.
    ASSERT_TRUE(app.call("config_set", R"({"settings": {"ssh_agent": true, "lock_memory": true}})").ok);
    EXPECT_EQ(watched.calls, (std::vector<std::string>{"apply_services"}));
    watched.calls.clear();
    // Empty settings mean the defaults, so leaving both keys out switches both off, in the same
    // order as before.
    ASSERT_TRUE(app.call("config_set", R"({"settings": {}})").ok);
    EXPECT_EQ(watched.calls, (std::vector<std::string>{"apply_services", "lock_memory off", "ssh_agent off"}));
}

TEST(ConfigCommands, AFailedSaveAnswersThePathAndChangesNothing)
{
    AppFixture app;
    WatchedServices watched(app);
    // A folder where config.toml should be: the save cannot replace it.
    std::filesystem::create_directories(app.config_path());
    const auto result = app.call("config_set", R"({"settings": {"lock_on_hide": true}})");
    ASSERT_FALSE(result.ok);
    // The error starts with the path of the config file. What follows the colon comes from the
    // system, so it is not compared.
    EXPECT_TRUE(result.error.starts_with(app.config_path().string() + ": ")) << result.error;
    // The shared copy still has the old settings, and the empty list of calls shows that no side
    // effect runs for a configuration that was not saved.
    EXPECT_EQ(app.state().config.value.settings, config::Settings{});
    EXPECT_TRUE(watched.calls.empty());
    EXPECT_FALSE(app.call("forget_database", R"({"path": "/a"})").ok);
}

TEST(ConfigCommands, ForgetDatabaseRemovesEveryEqualEntryAndTheQuickUnlockKey)
{
    AppFixture app;
    config::Config on_disk;
    // The first and third spellings name the same file, since a doubled slash does not change a
    // path's parts. One request must remove both.
    for (const char* path : {"/d/a.kdbx", "/d/b.kdbx", "/d//a.kdbx"})
        on_disk.database.push_back(config::DatabaseEntry{.path = path});
    ASSERT_TRUE(on_disk.save(app.config_path()).has_value());
    // Just the presence of a key under this path matters here, not its value.
    app.state().quick_unlock.store->store("/d/a.kdbx", kdbxmill::SecretKey32{});
    // A third spelling, with a dot part. It has to match both stored ones and also find the quick
    // unlock key, which was stored under the plain path. Of the three entries /d/b.kdbx is left.
    const auto result = app.call("forget_database", R"({"path": "/d/./a.kdbx"})");
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.json, R"([{"path":"/d/b.kdbx","key_file":null,"last_opened":null}])");
    EXPECT_EQ(saved(app).database.size(), 1u);
    EXPECT_EQ(app.state().config.value, saved(app));
    EXPECT_FALSE(app.state().quick_unlock.store->has_key("/d/a.kdbx"));
    // Forgetting what is not remembered rewrites the same list.
    EXPECT_EQ(app.call("forget_database", R"({"path": "/d/none.kdbx"})").json, result.json);
}

TEST(ConfigCommands, DeleteDatabaseAlwaysRefuses)
{
    AppFixture app;
    tarnwick::testing::VaultOnDisk disk;
    // The path names a real database, so the refusal does not come from a missing file. The file
    // must survive, and no config file may be written along the way.
    const auto result = app.call("delete_database", fmt::format(R"({{"path": "{}"}})", disk.database().string()));
    EXPECT_EQ(result.error, "databases are deleted by hand here");
    EXPECT_TRUE(std::filesystem::exists(disk.database()));
    EXPECT_FALSE(std::filesystem::exists(app.config_path()));
}

}  // namespace
}  // namespace tarnwick::app

namespace tarnwick::app {
namespace {

TEST(ConfigCommands, MemoryLockStatusAnswersTheKeptOutcome)
{
    testing::AppFixture app;
    // Both sides read the outcome kept by the process, so the test holds whatever that outcome is
    // on the machine it runs on.
    EXPECT_EQ(app.call("memory_lock_status").json, config::memory_lock_status().to_json());
}

}  // namespace
}  // namespace tarnwick::app
