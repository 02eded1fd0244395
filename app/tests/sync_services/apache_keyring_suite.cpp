// Sync supervision end to end: the Secret Service keyring on a private bus, Apache mod_dav over
// HTTPS on loopback, and the application's commands as the page calls them.

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "commands/path_guards.hpp"
#include "support/apache_server.hpp"
#include "support/secret_service.hpp"
#include "support/sync_app.hpp"
#include "support/vault_files.hpp"
#include "sync/sync_status.hpp"
#include "sync/tray_model.hpp"
#include "state/worker_registry.hpp"
#include "system/path_text.hpp"
#include "support/temp_dir.hpp"

namespace tarnwick::app {
namespace {

using tarnwick::testing::read_text;

// Runs during static initialisation, ahead of main, so the environment is registered before
// GoogleTest runs its tests. The bool carries no information; it only gives the call a
// namespace-scope object to initialise.
const bool session = [] {
    testing::use_secret_service_session();
    return true;
}();

// Polls the condition about every 100 ms and gives up once the limit has passed. The condition is
// tested before the deadline, so it runs at least once even with a limit of zero, and a state
// reached during the last sleep still counts. A slow condition is not interrupted; the deadline is
// looked at only between calls.
template <class Ready>
bool eventually(Ready ready, std::chrono::seconds limit = std::chrono::seconds(15))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!ready()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

// One computer: the application with the real keyring, trusting the server's test authority.
struct Computer {
    explicit Computer(const tarnwick::testing::ApacheServer& server)
        : app(secret_service_keyring(), sync::ClientOptions{.ca_file = server.ca_file(), .timeouts = {}})
    {
        app.state().config.with([](config::Config& config) { config.settings.poll_interval_secs = 0; });
    }
    // Lies in the application's own folder, so two computers in one test keep separate files. The
    // file name matters too: with the folder's URL as the remote, the tests look for the upload on
    // the server as Vault.kdbx.
    std::filesystem::path database() const { return app.dir / "Vault.kdbx"; }
    nlohmann::json path_arg() const { return {{"path", system::path_text(database())}}; }
    // The path is marked as picked before a command names it, as the download tests do as well.
    // The ASSERT leaves only this function, so after a failed open the calling test carries on
    // with the failure recorded.
    void open()
    {
        remember_picked_path(app.state(), database());
        nlohmann::json json = path_arg();
        json["password"] = tarnwick::testing::test_password;
        const auto opened = app.call("vault_open", json.dump());
        ASSERT_TRUE(opened.ok) << opened.error;
    }
    testing::SyncApp app;
};

// GoogleTest builds a new fixture for each test, so no test sees files another one uploaded. The
// server is a member and the computers are locals of the test bodies, so it outlives them.
class SyncEndToEnd : public ::testing::Test {
protected:
    tarnwick::testing::ApacheServer server;
};

// Follows one database from the first upload, through a command's change, to a second computer.
// The server is checked by comparing whole file contents, the application by its status, events
// and tray.
TEST_F(SyncEndToEnd, AConfiguredDatabaseUploadsItsChangesAndASecondComputerDownloadsThem)
{
    Computer first(server);
    const kdbxmill::Database db = tarnwick::testing::small_database();
    tarnwick::testing::write_database(first.database(), db);
    first.open();

    nlohmann::json configure = first.path_arg();
    configure["remote_url"] = server.folder_url();
    configure["username"] = "tester";
    configure["password"] = "secret";
    const auto configured = first.app.call("sync_configure", configure.dump());
    ASSERT_TRUE(configured.ok) << configured.error;
    // Waiting for the file to exist and then for equal contents tells an upload that never came
    // from one with the wrong bytes.
    ASSERT_TRUE(eventually([&] { return server.read_file("Vault.kdbx").has_value(); })) << "the first upload";
    ASSERT_TRUE(eventually([&] { return server.read_file("Vault.kdbx") == read_text(first.database()); }));

    // A change through a command reaches the server after the local-change delay and one pass.
    const nlohmann::json create = {{"parent", tarnwick::testing::work_group(db).to_string()},
                                   {"edit", {{"name", "Synced group"}}}};
    const auto created = first.app.call("create_group", create.dump());
    ASSERT_TRUE(created.ok) << created.error;
    // Taken as soon as the command has returned, so it relies on create_group having saved the
    // file by then. The same bytes are expected on the server and later on the second computer.
    const std::string changed = read_text(first.database());
    ASSERT_TRUE(eventually([&] { return server.read_file("Vault.kdbx") == changed; })) << "the change's upload";
    // New bytes on the server do not prove that the worker has reported its pass, so the status is
    // awaited separately. No status, a state other than Idle, or an Idle without a last pass keeps
    // the wait going.
    ASSERT_TRUE(eventually([&] {
        const auto status = sync_status_of(first.app.state().sync_workers, first.database());
        const auto* idle = status ? status->get<sync::SyncStatus::Idle>() : nullptr;
        return idle && idle->last;
    }));

    const auto events = first.app.status_events();
    // The path goes in without JSON escaping, so it must hold no quote or backslash. For
    // /tmp/a/Vault.kdbx the prefix is {"path":"/tmp/a/Vault.kdbx","state":" and each check below
    // appends the state it looks for.
    const std::string prefix = R"({"path":")" + system::path_text(first.database()) + R"(","state":")";
    EXPECT_TRUE(std::any_of(events.begin(), events.end(),
                            [&](const std::string& e) { return e.rfind(prefix + "syncing\"}", 0) == 0; }));
    // Only the start of the idle event is compared, because the remote version that follows is not
    // known beforehand.
    EXPECT_TRUE(std::any_of(events.begin(), events.end(), [&](const std::string& e) {
        return e.rfind(prefix + "idle\",\"last\":{\"remote_version\":", 0) == 0;
    }));
    // The tray, redrawn after the last status, shows the database synced.
    const auto synced = sync_status_of(first.app.state().sync_workers, first.database());
    ASSERT_TRUE(synced);
    const std::string synced_text = sync::status_text(*synced, first.app.clock);
    EXPECT_TRUE(synced_text.starts_with("Synced ")) << synced_text;
    // Trays are recorded apart from the status, so the newest one may still show an earlier text.
    // The empty check must come first, since back() on an empty list is undefined.
    ASSERT_TRUE(eventually([&] {
        const auto trays = first.app.trays();
        return !trays.empty() && trays.back().tooltip == "Tarnwick: " + synced_text;
    })) << "the tray after the last status";
    const TrayModel tray = first.app.trays().back();
    EXPECT_EQ(tray.image, TrayImage::Idle);
    std::vector<TrayItem> items;
    for (const TrayRow& row : tray.rows)
        items.push_back(tray_menu_row(row));
    const std::string path = system::path_text(first.database());
    // The sync and pause ids carry the database's path after a colon, which ties a click to one
    // database. The comparison covers order as well as content.
    const std::vector<TrayItem> expected_items = {
        {"status", synced_text, false}, {"sync:" + path, "Sync now", true}, {"pause:" + path, "Pause", true},
        {"", "", false},                {"open", "Open Tarnwick", true},   {"quit", "Quit", true},
    };
    EXPECT_EQ(items, expected_items);
    const auto unsynced = first.app.call("unsynced_changes", first.path_arg().dump());
    EXPECT_EQ(unsynced.json, R"("nothing")");

    // The second computer, with a configuration and data folder of its own, downloads it.
    Computer second(server);
    // No file exists at this path yet; it is picked as the place where the download is to be
    // written.
    remember_picked_path(second.app.state(), second.database());
    nlohmann::json download = second.path_arg();
    download["remote_url"] = server.folder_url();
    download["username"] = "tester";
    download["password"] = "secret";
    const auto downloaded = second.app.call("sync_download", download.dump());
    ASSERT_TRUE(downloaded.ok) << downloaded.error;
    EXPECT_EQ(downloaded.json, nlohmann::json(system::path_text(second.database())).dump());
    EXPECT_EQ(read_text(second.database()), changed);
    // The message is accepted only when a worker is there for the path, so the download must have
    // set up syncing as well as written the file.
    EXPECT_TRUE(send_to_worker(second.app.state().sync_workers, second.database(), sync::SyncControl::local_change()));
    // Equal bytes are followed by a real open with the same test password, and the group made on
    // the first computer must show in the tree.
    second.open();
    const auto tree = second.app.call("tree");
    ASSERT_TRUE(tree.ok) << tree.error;
    EXPECT_NE(tree.json.find("Synced group"), std::string::npos);
}

// Each failed download must leave no file, no configured database and no keyring item. Both cases
// use one computer, so leftovers of the first would also show up in the second.
TEST_F(SyncEndToEnd, ADownloadOfNothingOrWithAWrongPasswordLeavesNothingBehind)
{
    Computer computer(server);
    remember_picked_path(computer.app.state(), computer.database());
    struct Case {
        std::string url;
        std::string password;
        std::string error;
    };
    const Case cases[] = {
        {server.url("Vault.kdbx"), "secret", "nothing is at that URL yet"},
        {server.url("Vault.kdbx"), "wrong", ""},
    };
    // The server holds a file, but under another name, so the first case is about a missing file
    // and not an empty folder.
    server.write_file("Other.kdbx", "x");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.password);
        nlohmann::json download = computer.path_arg();
        download["remote_url"] = c.url;
        download["username"] = "tester";
        download["password"] = c.password;
        const auto result = computer.app.call("sync_download", download.dump());
        ASSERT_FALSE(result.ok);
        // An empty expected text means that the wording is not compared; the remaining checks
        // still apply.
        if (!c.error.empty()) {
            EXPECT_EQ(result.error, c.error);
        }
        // Searches for the password of the case at hand. In the second case this rules out the
        // word "wrong" anywhere in the message, even as ordinary wording.
        EXPECT_EQ(result.error.find(c.password == "wrong" ? "wrong" : "secret"), std::string::npos)
            << "no password in an error text";
        EXPECT_FALSE(std::filesystem::exists(computer.database()));
        EXPECT_TRUE(computer.app.state().config.with([](config::Config& config) { return config.database.empty(); }));
        // The account is the user name, an @ and the remote's full URL, the form in which a
        // password would have been kept.
        EXPECT_FALSE(secret_service_keyring()->read("tester@" + c.url));
    }
}

TEST_F(SyncEndToEnd, SyncOnceAnswersTheStatusOfItsPass)
{
    Computer computer(server);
    tarnwick::testing::write_database(computer.database(), tarnwick::testing::small_database());
    computer.open();
    nlohmann::json configure = computer.path_arg();
    // The remote names a file directly, and its name differs from the local Vault.kdbx.
    configure["remote_url"] = server.url("Once.kdbx");
    configure["username"] = "tester";
    configure["password"] = "secret";
    ASSERT_TRUE(computer.app.call("sync_configure", configure.dump()).ok);
    // The answer is compared without polling, so the pass must be over when the call returns.
    // Unlike the status events, this JSON has no path in front of the state.
    const auto once = computer.app.call("sync_once", computer.path_arg().dump());
    ASSERT_TRUE(once.ok) << once.error;
    EXPECT_EQ(once.json.rfind(R"({"state":"idle","last":{"remote_version":)", 0), 0u) << once.json;
    EXPECT_TRUE(send_to_worker(computer.app.state().sync_workers, computer.database(), sync::SyncControl::local_change()))
        << "the worker runs again";
}

}  // namespace
}  // namespace tarnwick::app
