// The real program under Xvfb with a session bus and a home of its own, on the real page: a
// database written by keepassxc-cli is opened with its password from the open screen, an entry is
// found by search, its password is copied (read back with xclip) and the vault is locked, which
// clears the clipboard. The page is driven through the test build's page driver.

#include <gtest/gtest.h>
#include <signal.h>

#include <nlohmann/json.hpp>

#include <thread>

#include "config/config.hpp"
#include "support/gui_session.hpp"
#include "support/page_client.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace tarnwick::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::string_view database_password = "correct horse 7";
constexpr std::string_view entry_password = "entry-secret-42";

std::string clipboard()
{
    return testing::run_output({"xclip", "-o", "-selection", "clipboard"});
}

class PageRoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!kdbxmill::testing::find_program("keepassxc-cli"))
            GTEST_SKIP() << "keepassxc-cli is not installed (Debian package keepassxc)";
        setenv("HOME", home.path().c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home.path() / "config").c_str(), 1);
        setenv("XDG_DATA_HOME", (home.path() / "data").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", home.path().c_str(), 1);
        setenv("TARNWICK_PAGE_DRIVER_DIR", scripts.path().c_str(), 1);
        make_database();
        // The database is remembered, so the open screen offers it.
        config::Config config;
        config.database.push_back(config::DatabaseEntry{.path = database});
        ASSERT_TRUE(config.save(home.path() / "config" / "org.tarnwick.Tarnwick" / "config.toml").has_value());
        program = testing::spawn({TARNWICK_DRIVEN_EXECUTABLE});
    }

    void TearDown() override
    {
        if (program > 0)
            testing::stop(program);
    }

    void make_database()
    {
        const std::vector<std::string> env = {"QT_QPA_PLATFORM=offscreen"};
        const std::string password(database_password);
        // A short key derivation keeps the sanitizers' build quick to open it.
        auto made = kdbxmill::testing::run_process(
            {"keepassxc-cli", "db-create", "-q", "-p", "-t", "100", database.string()}, password + "\n" + password + "\n",
            env);
        ASSERT_EQ(made.exit_code, 0) << made.err;
        for (const auto& [title, user, secret] :
             {std::tuple{"Bank", "alice", std::string(entry_password)}, std::tuple{"Mail", "bob", std::string("other pw")}}) {
            auto added = kdbxmill::testing::run_process(
                {"keepassxc-cli", "add", "-q", "-u", user, "--url", "https://example.org", "-p", database.string(), title},
                password + "\n" + secret + "\n" + secret + "\n", env);
            ASSERT_EQ(added.exit_code, 0) << added.err;
        }
    }

    std::optional<nlohmann::json> page(std::string_view body) { return driver.run(body); }
    bool page_shows(std::string_view body, const nlohmann::json& expected, std::chrono::seconds timeout = 20s)
    {
        return driver.shows(body, expected, timeout);
    }

    bool clipboard_becomes(std::string_view expected, std::chrono::seconds timeout = 10s)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (clipboard() != expected) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(100ms);
        }
        return true;
    }

    // Opens the database from the open screen and shows the entry found by search.
    void open_and_find_bank()
    {
        // Start-up under the sanitizers may take a while.
        ASSERT_TRUE(page_shows("return text('.unlock-current h2');", "e2e.kdbx", 45s));
        ASSERT_EQ(page("return fill('#password', " + nlohmann::json(database_password).dump() +
                       ") && click('button[type=submit]');"),
                  true);
        // The first open offers quick unlock next time: declined, the browser shows.
        ASSERT_TRUE(page_shows("const no = [...document.querySelectorAll('button')].find((b) => b.textContent === 'No');"
                               "if (no) no.click();"
                               "return document.querySelectorAll('.entry-list li[role=option]').length;",
                               2, 30s));

        ASSERT_EQ(page("return fill('input[type=search]', 'Bank');"), true);
        ASSERT_TRUE(page_shows("return [text('.list-title'), [...document.querySelectorAll('.entry-list li .title')]"
                               ".map((e) => e.textContent)];",
                               nlohmann::json::array({"1 result", nlohmann::json::array({"Bank"})})));
        ASSERT_EQ(page("return click('.entry-list button', 'Bank');"), true);
        ASSERT_TRUE(page_shows("return text('.entry-detail h2');", "Bank"));
    }

    testing::GuiSession session;
    tarnwick::testing::TempDir home;
    tarnwick::testing::TempDir scripts;
    testing::PageClient driver{scripts.path()};
    fs::path database = home.path() / "e2e.kdbx";
    pid_t program = -1;
};


TEST_F(PageRoad, OpensFindsCopiesAndLocks)
{
    open_and_find_bank();
    if (HasFatalFailure())
        return;
    ASSERT_EQ(page("return click('dd.protected button', 'Copy');"), true);
    ASSERT_TRUE(page_shows("return text('p.notice[role=status]');", "Password copied"));
    EXPECT_TRUE(clipboard_becomes(entry_password)) << "the clipboard holds " << clipboard();

    ASSERT_EQ(page("return click('header button', 'Lock');"), true);
    ASSERT_TRUE(page_shows("return text('.unlock-current h2');", "e2e.kdbx"));
    EXPECT_TRUE(clipboard_becomes("")) << "the lock clears the copied password";

    kill(program, SIGTERM);
    EXPECT_EQ(testing::wait_exit(program, 20s), 0);
    program = -1;
}

}  // namespace
}  // namespace tarnwick::app
