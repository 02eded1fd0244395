// The whole road as Firefox takes it: a KeePassXC-Browser client on tweetnacl (npm, under Node)
// starts this program as its native-messaging host (the manifest's path and the add-on ID as
// arguments); the program relays to the application's socket, where the listener the
// application starts at set-up serves it with the application's own host. The pairing question
// is answered through browser_pairing_answer, as the page's dialog does.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "browser/browser_listener.hpp"
#include "browser/manifest.hpp"
#include "support/entry_fixture.hpp"
#include "support/extension_report.hpp"
#include "support/npm_package.hpp"
#include "support/open_vault_app.hpp"
#include "support/piped_process.hpp"
#include "support/scoped_env.hpp"
#include "support/vault_files.hpp"
#include "runtime/runtime.hpp"

namespace tarnwick::app {
namespace {

using namespace std::chrono_literals;

kdbxmill::Database vault_with_a_bank_login()
{
    kdbxmill::Database db = tarnwick::testing::small_database("First");
    tarnwick::testing::add_entry(db, db.root, {{"Title", "bank"}, {"UserName", "ann"},
                                               {"URL", "https://bank.com/"},
                                               tarnwick::testing::protected_field("Password", "s3cret pw")});
    return db;
}

// Answers every pairing question the page is shown with the name, until stopped.
void answer_pairings(testing::OpenVaultApp& app, std::string name, const std::atomic<bool>& stop)
{
    std::size_t answered = 0;
    while (!stop) {
        std::vector<std::string> asked;
        for (const auto& call : app.shell.calls_named("emit"))
            if (call.args.at(0) == "browser-pairing")
                asked.push_back(call.args.at(1));
        for (; answered < asked.size(); ++answered) {
            const auto id = nlohmann::json::parse(asked[answered])["id"];
            app.call("browser_pairing_answer", nlohmann::json{{"id", id}, {"name", name}}.dump());
        }
        std::this_thread::sleep_for(10ms);
    }
}

TEST(ExtensionRelay, ATweetnaclClientPairsFetchesAndSavesThroughTheProgramAndTheApplicationsSocket)
{
    testing::OpenVaultApp app(vault_with_a_bank_login());
    const std::filesystem::path run = app.dir / "run";
    std::filesystem::create_directories(run);
    ::chmod(run.c_str(), 0700);
    tarnwick::testing::ScopedEnv runtime_dir("XDG_RUNTIME_DIR", run.c_str());
    const std::filesystem::path socket = run / "tarnwick" / "browser.sock";

    // After the application: its tasks end before what they reach.
    runtime::Runtime runtime;
    start_browser_listener(app.app, runtime);
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (!std::filesystem::exists(socket) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(std::filesystem::exists(socket));

    std::atomic<bool> stop{false};
    std::thread answerer(answer_pairings, std::ref(app), "node client", std::cref(stop));
    const nlohmann::json scenario = {
        {"url", "https://bank.com/login"},
        {"save", {{"url", "https://shop.example.com/cart"}, {"login", "bob"}, {"password", "n\u00e9w pw"}}},
        {"group", "Browser/Saved"},
        {"steps", {"change-public-keys", "get-databasehash", "associate", "test-associate", "get-logins",
                   "create-new-group", "set-login"}},
    };
    const std::filesystem::path log = app.dir / "client.log";
    tarnwick::testing::PipedProcess client(
        {"node", BROWSER_CLIENT_SCRIPT, tarnwick::testing::npm_package("tweetnacl", "1.0.3").string(), scenario.dump(),
         TARNWICK_EXECUTABLE, browser::browser_manifest_path(app.dir / "home").string(),
         std::string(browser::extension_addon_id)},
        log);
    const std::optional<int> status = client.wait(60s);
    stop = true;
    answerer.join();
    std::ifstream in(log);
    const std::string errors{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_EQ(status, 0) << errors;

    const nlohmann::json report = tarnwick::testing::extension_report(errors);
    EXPECT_EQ(report["associated"], "node client");
    EXPECT_EQ(report["logins"], nlohmann::json::parse(R"([{"name":"bank","login":"ann","password":"s3cret pw","totp":0}])"))
        << report.dump();
    EXPECT_EQ(report["group"], "Saved");
    // The program relayed until the client closed its input, and ended well.
    EXPECT_EQ(report["host_status"], 0);

    // What the browser saved is in the database file, beside the pairing.
    const std::optional<kdbxmill::Database> saved = tarnwick::testing::read_database(app.database());
    ASSERT_TRUE(saved);
    bool found = false;
    for (const auto& [id, entry] : saved->entries)
        if (entry.get("Title") == "shop.example.com") {
            found = true;
            EXPECT_EQ(entry.get("UserName"), "bob");
            EXPECT_EQ(entry.get("Password"), "n\u00e9w pw");
        }
    EXPECT_TRUE(found);
    EXPECT_TRUE(saved->meta.custom_data.contains("KPXC_BROWSER_node client"));
    // The page heard of the changes.
    std::size_t changes = 0;
    for (const auto& call : app.shell.calls_named("emit"))
        changes += call.args.at(0) == "vault-changed";
    EXPECT_GE(changes, 2u);
}

}  // namespace
}  // namespace tarnwick::app
