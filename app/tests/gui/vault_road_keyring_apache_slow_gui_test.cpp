// The real program under Xvfb on the real page, from nothing to a synced database: a database made
// with the new-database modal, an entry added in the editor with a generated password, the
// master password changed, and a remote set up in the sync panel against Apache's WebDAV on
// loopback, with the remote's password in gnome-keyring on a private bus. keepassxc-cli then
// reads the file, and the server's copy is the same file.

#include <gtest/gtest.h>
#include <signal.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <thread>

#include "config/config.hpp"
#include "support/apache_server.hpp"
#include "support/gui_session.hpp"
#include "support/page_client.hpp"
#include "support/process.hpp"
#include "support/secret_service.hpp"
#include "support/temp_dir.hpp"
#include "sync/keyring.hpp"

namespace tarnwick::app {
namespace {

using tarnwick::testing::read_text;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::string_view first_password = "violet tractor harbour lantern 93";
constexpr std::string_view second_password = "copper meadow quiver osprey 58";

template <class Ready>
bool eventually(Ready ready, std::chrono::seconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!ready()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(200ms);
    }
    return true;
}

// What keepassxc-cli shows of one attribute of an entry, opening the file with the password.
kdbxmill::testing::ProcessResult cli_attribute(const fs::path& database, std::string_view password,
                                               std::string_view entry, std::string_view attribute)
{
    return kdbxmill::testing::run_process({"keepassxc-cli", "show", "-q", "-s", "-a", std::string(attribute),
                                           database.string(), std::string(entry)},
                                          std::string(password) + "\n", {"QT_QPA_PLATFORM=offscreen"});
}

class VaultRoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!kdbxmill::testing::find_program("keepassxc-cli"))
            GTEST_SKIP() << "keepassxc-cli is not installed (Debian package keepassxc)";
        // The keyring's session set the bus and a home of its own; the program gets another home.
        setenv("HOME", home.path().c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home.path() / "config").c_str(), 1);
        setenv("XDG_DATA_HOME", (home.path() / "data").c_str(), 1);
        setenv("TARNWICK_PAGE_DRIVER_DIR", scripts.path().c_str(), 1);
        setenv("TARNWICK_TEST_CA_FILE", server.ca_file().c_str(), 1);
        program = testing::spawn({TARNWICK_DRIVEN_EXECUTABLE});
    }

    void TearDown() override
    {
        if (program > 0)
            testing::stop(program);
    }

    bool page_shows(std::string_view body, const nlohmann::json& expected, std::chrono::seconds timeout = 20s,
                    std::string_view window = "main")
    {
        return driver.shows(body, expected, timeout, window);
    }

    // Clicks the first match whose text holds the piece, once it is drawn.
    bool click(std::string_view selector, std::string_view piece, std::chrono::seconds timeout = 20s,
               std::string_view window = "main")
    {
        return page_shows("return click(" + testing::js(selector) + ", " + testing::js(piece) + ");", true, timeout,
                          window);
    }

    bool fill(std::string_view selector, std::string_view value, std::string_view window = "main")
    {
        return page_shows("return fill(" + testing::js(selector) + ", " + testing::js(value) + ");", true, 20s, window);
    }

    // Ticks the check box whose label holds the piece.
    bool tick(std::string_view piece)
    {
        return page_shows("const l = [...document.querySelectorAll('.modal label.check')].find((x) => x.textContent"
                          ".includes(" +
                              testing::js(piece) +
                              ")); if (!l) return false; const box = l.querySelector('input');"
                              "if (!box.checked) box.click(); return box.checked;",
                          true);
    }

    // The database the modal made, found by its name under the program's home.
    std::optional<fs::path> made_database(std::string_view file_name)
    {
        for (const auto& file : fs::recursive_directory_iterator(home.path()))
            if (file.path().filename() == file_name)
                return file.path();
        return std::nullopt;
    }

    testing::GuiSession session;
    testing::SecretServiceSession keyring;
    tarnwick::testing::ApacheServer server;
    tarnwick::testing::TempDir home;
    tarnwick::testing::TempDir scripts;
    testing::PageClient driver{scripts.path()};
    pid_t program = -1;
};

TEST_F(VaultRoad, CreatesADatabaseAddsAnEntryChangesThePasswordAndSyncsItWithApache)
{
    // Start-up under the sanitizers may take a while; nothing is remembered, so the open screen
    // offers a new database.
    ASSERT_TRUE(click(".add-database button", "Create a new database", 60s));
    ASSERT_TRUE(page_shows("return text('.modal h2');", "Create a database"));
    ASSERT_TRUE(fill("#new-name", "Road"));
    ASSERT_TRUE(fill("#new-password", first_password));
    ASSERT_TRUE(fill("#new-again", first_password));
    ASSERT_TRUE(tick("I understand there is no way to recover a lost password"));
    ASSERT_TRUE(click(".modal button[type=submit]", "Create"));
    // The key derivation of a new database is made to take its time, the more so under the
    // sanitizers.
    ASSERT_TRUE(page_shows("return text('.modal h2');", "Nearly done", 240s));
    ASSERT_TRUE(click(".modal button", "Skip"));
    ASSERT_TRUE(
        page_shows("return text('.modal p.muted:last-of-type');", "You can set up sync later from the Sync button."));
    ASSERT_TRUE(click(".modal .actions button", "Done"));
    // Quick unlock is offered after the first open: declined, the browser shows.
    ASSERT_TRUE(page_shows("const no = [...document.querySelectorAll('button')].find((b) => b.textContent === 'No');"
                           "if (no) no.click();"
                           "return [text('header h1'), !!$('.modal'), text('.pane.list > p.muted')];",
                           nlohmann::json::array({"Road", false, "No entries in this group."}), 60s));
    const std::optional<fs::path> database = made_database("Road.kdbx");
    ASSERT_TRUE(database) << "no Road.kdbx under the program's home";

    // A new entry with a password from the editor's generator.
    ASSERT_TRUE(click("button", "+ Entry"));
    ASSERT_TRUE(page_shows("return text('.modal h2');", "New entry"));
    ASSERT_TRUE(fill("#e-title", "Forum"));
    ASSERT_TRUE(fill("#e-username", "bob"));
    ASSERT_TRUE(click(".modal button", "Generate…"));
    ASSERT_TRUE(click(".modal .generator button", "Generate"));
    ASSERT_TRUE(page_shows("return $('#e-password').value.length >= 12;", true));
    const std::optional<nlohmann::json> generated = driver.run("return $('#e-password').value;");
    ASSERT_TRUE(generated && generated->is_string()) << driver.last_error();
    const std::string entry_password = generated->get<std::string>();
    ASSERT_TRUE(click(".modal .actions.bottom button.primary", "Save"));
    ASSERT_TRUE(page_shows("return [!!$('.modal'), [...document.querySelectorAll('.entry-list li .title')]"
                           ".map((e) => e.textContent)];",
                           nlohmann::json::array({false, nlohmann::json::array({"Forum"})}), 120s));
    ASSERT_TRUE(page_shows("return text('.entry-detail h2');", "Forum"));
    {
        const auto shown = cli_attribute(*database, first_password, "Forum", "Password");
        ASSERT_EQ(shown.exit_code, 0) << shown.err;
        EXPECT_EQ(shown.out, entry_password + "\n") << "the saved entry holds the generated password";
    }

    // The master password, changed from the settings window.
    ASSERT_TRUE(click("header button", "Settings"));
    ASSERT_TRUE(click("button", "Change the password…", 60s, "preferences"));
    // The change is a dialog over the settings' own.
    constexpr std::string_view top_dialog = "const top = [...document.querySelectorAll('.modal')].at(-1);";
    ASSERT_TRUE(page_shows(std::string(top_dialog) + "return top.querySelector('h2').textContent;",
                           "Change the password", 20s, "preferences"));
    ASSERT_TRUE(fill("#pw-old", first_password, "preferences"));
    ASSERT_TRUE(fill("#pw-new", second_password, "preferences"));
    ASSERT_TRUE(fill("#pw-again", second_password, "preferences"));
    ASSERT_TRUE(click(".modal button[type=submit]", "Change password", 20s, "preferences"));
    ASSERT_TRUE(page_shows(std::string(top_dialog) +
                               "return [...top.querySelectorAll('p[role=status]')].map((p) => p.textContent);",
                           nlohmann::json::array({"Changed.", "This database is not synced. Other copies still need "
                                                                  "the old password."}),
                           240s, "preferences"));
    ASSERT_TRUE(click(".modal .actions button", "Done", 20s, "preferences"));
    {
        const auto with_new = cli_attribute(*database, second_password, "Forum", "Password");
        ASSERT_EQ(with_new.exit_code, 0) << with_new.err;
        EXPECT_EQ(with_new.out, entry_password + "\n");
        EXPECT_NE(cli_attribute(*database, first_password, "Forum", "Password").exit_code, 0)
            << "the old password no longer opens the file";
    }

    // The remote: Apache's WebDAV folder, which takes the database's name.
    ASSERT_TRUE(click("header .sync-indicator", "Sync off"));
    ASSERT_TRUE(page_shows("return text('.modal h2');", "Sync"));
    ASSERT_TRUE(fill("#sync-url", server.folder_url()));
    ASSERT_TRUE(fill("#sync-user", "tester"));
    ASSERT_TRUE(fill("#sync-password", "secret"));
    ASSERT_TRUE(click(".modal .remote-form button[type=submit]", "Save and sync"));
    ASSERT_TRUE(page_shows("const s = $('header .sync-indicator'); return s ? [s.dataset.state, s.textContent"
                           ".startsWith('Synced')] : null;",
                           nlohmann::json::array({"idle", true}), 120s));
    ASSERT_TRUE(eventually([&] { return server.read_file("Road.kdbx") == read_text(*database); }, 30s))
        << "the server's copy is the database";
    ASSERT_TRUE(click(".modal .actions button", "Close"));
    {
        // The remote is remembered with the database, and its password only in the keyring.
        const auto config = config::Config::load(home.path() / "config" / "org.tarnwick.Tarnwick" / "config.toml");
        ASSERT_TRUE(config.has_value());
        ASSERT_EQ(config->database.size(), 1u);
        const config::DatabaseEntry& entry = config->database.front();
        ASSERT_TRUE(entry.remote_url && entry.username);
        EXPECT_EQ(*entry.username, "tester");
        const auto stored = secret_service_keyring()->read(keyring_account(*entry.username, *entry.remote_url));
        ASSERT_TRUE(stored.has_value()) << "no keyring item for " << *entry.remote_url;
        EXPECT_EQ(stored->view(), "secret");
        EXPECT_EQ(read_text(home.path() / "config" / "org.tarnwick.Tarnwick" / "config.toml").find("secret"),
                  std::string::npos);
    }

    // Both the file and the server's copy open in keepassxc-cli with the new password and hold the
    // entry.
    const fs::path server_copy = home.path() / "server-copy.kdbx";
    std::ofstream(server_copy, std::ios::binary) << server.read_file("Road.kdbx").value_or("");
    for (const fs::path& file : {*database, server_copy}) {
        SCOPED_TRACE(file.string());
        const auto password = cli_attribute(file, second_password, "Forum", "Password");
        ASSERT_EQ(password.exit_code, 0) << password.err;
        EXPECT_EQ(password.out, entry_password + "\n");
        const auto user = cli_attribute(file, second_password, "Forum", "UserName");
        EXPECT_EQ(user.out, "bob\n");
    }

    kill(program, SIGTERM);
    EXPECT_EQ(testing::wait_exit(program, 20s), 0);
    program = -1;
}

}  // namespace
}  // namespace tarnwick::app
