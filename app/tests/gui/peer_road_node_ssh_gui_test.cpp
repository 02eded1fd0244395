// The real program under Xvfb with the peers it serves, driven through its own page: a
// KeePassXC-Browser client on tweetnacl (npm, under Node) starts the program as Firefox starts
// its native-messaging host, is paired in the main window's pairing dialog, fetches a login from
// a database keepassxc-cli wrote and saves a new one, which keepassxc-cli then reads; and a key
// made in the page's SSH key editor logs ssh in to an sshd on loopback once the signature is
// allowed in the SSH prompt window, the file still opening in keepassxc-cli.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <fcntl.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "browser/manifest.hpp"
#include "config/config.hpp"
#include "support/extension_report.hpp"
#include "support/gui_session.hpp"
#include "support/npm_package.hpp"
#include "support/page_client.hpp"
#include "support/piped_process.hpp"
#include "support/process.hpp"
#include "support/sshd_server.hpp"
#include "support/temp_dir.hpp"
#include "system/user_sockets.hpp"

namespace tarnwick::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kdbxmill::testing::ProcessResult;

constexpr std::string_view database_password = "road to the peers";

std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class PeerRoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* tool : {"keepassxc-cli", "node", "ssh", "ssh-add", "/usr/sbin/sshd"})
            if (!kdbxmill::testing::find_program(tool) && !fs::exists(tool))
                GTEST_SKIP() << tool << " is not installed";
        setenv("HOME", home.path().c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home.path() / "config").c_str(), 1);
        setenv("XDG_DATA_HOME", (home.path() / "data").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", home.path().c_str(), 1);
        setenv("TARNWICK_PAGE_DRIVER_DIR", scripts.path().c_str(), 1);
        make_database();
        config::Config config;
        config.database.push_back(config::DatabaseEntry{.path = database});
        config.settings.browser_integration = true;
        config.settings.ssh_agent = true;
        ASSERT_TRUE(config.save(home.path() / "config" / "org.tarnwick.Tarnwick" / "config.toml").has_value());
        program = testing::spawn({TARNWICK_DRIVEN_EXECUTABLE});
        open_database();
    }

    void TearDown() override
    {
        if (program > 0)
            testing::stop(program);
    }

    ProcessResult cli(const std::vector<std::string>& arguments, const std::string& input = {})
    {
        std::vector<std::string> argv{"keepassxc-cli"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return kdbxmill::testing::run_process(argv, std::string(database_password) + "\n" + input,
                                              {"QT_QPA_PLATFORM=offscreen"});
    }

    void make_database()
    {
        const std::string password(database_password);
        // A short key derivation keeps the sanitizers' build quick to open it.
        const ProcessResult made =
            kdbxmill::testing::run_process({"keepassxc-cli", "db-create", "-q", "-p", "-t", "100", database.string()},
                                           password + "\n" + password + "\n", {"QT_QPA_PLATFORM=offscreen"});
        ASSERT_EQ(made.exit_code, 0) << made.err;
        const ProcessResult added =
            cli({"add", "-q", "-u", "alice", "--url", "https://bank.example.com", "-p", database.string(), "Bank"},
                "bank secret 7\nbank secret 7\n");
        ASSERT_EQ(added.exit_code, 0) << added.err;
    }

    // Opened from the open screen with its password; quick unlock declined, the browser shows.
    void open_database()
    {
        // Start-up under the sanitizers may take a while.
        ASSERT_TRUE(driver.shows("return text('.unlock-current h2');", "e2e.kdbx", 45s));
        ASSERT_EQ(driver.run("return fill('#password', " + testing::js(database_password) +
                             ") && click('button[type=submit]');"),
                  true);
        ASSERT_TRUE(
            driver.shows("const no = [...document.querySelectorAll('button')].find((b) => b.textContent === 'No');"
                         "if (no) no.click();"
                         "return document.querySelectorAll('.entry-list li[role=option]').length;",
                         1, 30s));
    }

    // The saved entry's attributes as keepassxc-cli shows them, found by its title anywhere.
    ProcessResult cli_show(const std::string& title, const std::vector<std::string>& options)
    {
        const ProcessResult listed = cli({"ls", "-q", "-R", "-f", database.string()});
        EXPECT_EQ(listed.exit_code, 0) << listed.err;
        std::istringstream lines(listed.out);
        std::string path;
        for (std::string line; std::getline(lines, line);)
            if (line == title || line.ends_with("/" + title))
                path = line;
        EXPECT_FALSE(path.empty()) << title << " is not in\n" << listed.out;
        std::vector<std::string> arguments{"show", "-q"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        arguments.push_back(database.string());
        arguments.push_back(path);
        return cli(arguments);
    }

    testing::GuiSession session;
    tarnwick::testing::TempDir home;
    tarnwick::testing::TempDir scripts;
    testing::PageClient driver{scripts.path()};
    fs::path database = home.path() / "e2e.kdbx";
    pid_t program = -1;
};

TEST_F(PeerRoad, TheExtensionPairsInThePagesDialogFetchesALoginAndSavesOneThatKeepassxcCliReads)
{
    const nlohmann::json scenario = {
        {"url", "https://bank.example.com/login"},
        {"save", {{"url", "https://shop.example.com/cart"}, {"login", "bob"}, {"password", "n\u00e9w pw"}}},
        {"steps", {"change-public-keys", "get-databasehash", "associate", "test-associate", "get-logins", "set-login"}},
        // The pairing waits for the test's clicks in the page.
        {"reply_timeout_ms", 40000},
    };
    const fs::path log = home.path() / "client.log";
    tarnwick::testing::PipedProcess client(
        {"node", BROWSER_CLIENT_SCRIPT, tarnwick::testing::npm_package("tweetnacl", "1.0.3").string(), scenario.dump(),
         TARNWICK_EXECUTABLE, browser::browser_manifest_path(home.path()).string(),
         std::string(browser::extension_addon_id)},
        log);

    // The question comes up in the main window's page, where the user names the connection.
    ASSERT_TRUE(driver.shows("return [text('[role=dialog] h2'), $('#pairing-name') !== null];",
                             nlohmann::json::array({"A browser wants to connect", true}), 30s))
        << read_file(log);
    EXPECT_EQ(driver.run("return text('[role=dialog] p');"),
              "A browser asks to use e2e. Give the connection a name, such as the browser and the machine, and "
              "allow it, or refuse.");
    ASSERT_EQ(driver.run("return fill('#pairing-name', 'road browser') && click('[role=dialog] button[type=submit]', "
                         "'Allow');"),
              true);
    ASSERT_TRUE(driver.shows("return $('#pairing-name') === null;", true));

    const std::optional<int> status = client.wait(60s);
    const std::string errors = read_file(log);
    ASSERT_EQ(status, 0) << errors;
    const nlohmann::json report = tarnwick::testing::extension_report(errors);
    EXPECT_EQ(report["associated"], "road browser") << errors;
    EXPECT_EQ(report["logins"],
              nlohmann::json::parse(R"([{"name":"Bank","login":"alice","password":"bank secret 7","totp":0}])"))
        << errors;
    EXPECT_EQ(report["host_status"], 0);

    // keepassxc-cli reads what the browser saved, beside the pairing's record.
    const ProcessResult shown = cli_show("shop.example.com", {"-s", "-a", "UserName", "-a", "Password"});
    ASSERT_EQ(shown.exit_code, 0) << shown.err;
    EXPECT_EQ(shown.out, "bob\nn\u00e9w pw\n");
    const ProcessResult bank = cli_show("Bank", {"-s", "-a", "Password"});
    EXPECT_EQ(bank.out, "bank secret 7\n") << bank.err;
}

TEST_F(PeerRoad, AKeyMadeInTheSshKeyEditorLogsSshInOnceThePromptWindowAllowsIt)
{
    const fs::path agent_socket = *system::agent_socket_path();
    const std::string auth_sock = "SSH_AUTH_SOCK=" + agent_socket.string();

    // File, New SSH Key: an Ed25519 key generated when the editor saves.
    ASSERT_TRUE(driver.choose_menu_item("New SSH Key"));
    ASSERT_TRUE(driver.shows("return text('[role=dialog] h2');", "New SSH key"));
    ASSERT_EQ(driver.run("const kind = $('#k-kind'); kind.value = 'ed25519';"
                         "kind.dispatchEvent(new Event('change', { bubbles: true }));"
                         "return fill('#k-title', 'Loopback key') && fill('#k-comment', 'road@loopback');"),
              true);
    ASSERT_TRUE(driver.shows("return [$('#k-kind').value, $('#k-title').value, $('#k-comment').value];",
                             nlohmann::json::array({"ed25519", "Loopback key", "road@loopback"})));
    ASSERT_EQ(driver.run("return click('form.entry-form button[type=submit]', 'Save');"), true);
    ASSERT_TRUE(driver.shows("return text('.entry-detail h2');", "Loopback key", 30s));

    // The agent lists it without asking; its public line lets the key in to the server.
    std::string public_line;
    for (int tries = 0; tries < 100 && public_line.empty(); ++tries) {
        const ProcessResult listed = kdbxmill::testing::run_process({"ssh-add", "-L"}, "", {auth_sock});
        if (listed.exit_code == 0 && listed.out.starts_with("ssh-ed25519 "))
            public_line = listed.out.substr(0, listed.out.find('\n'));
        else
            std::this_thread::sleep_for(100ms);
    }
    ASSERT_FALSE(public_line.empty()) << "the agent does not list the new key";
    EXPECT_TRUE(public_line.ends_with(" road@loopback")) << public_line;
    const tarnwick::testing::SshdServer server({public_line});
    const fs::path known_hosts = home.path() / "known_hosts";
    std::ofstream(known_hosts) << server.known_hosts_line() << "\n";

    std::vector<std::string> argv{"env", auth_sock, "ssh"};
    for (const std::string& argument : server.ssh_arguments(known_hosts))
        argv.push_back(argument);
    argv.push_back("echo signed-in");
    const fs::path ssh_output = home.path() / "ssh.out";
    const int output = ::open(ssh_output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(output, 0);
    const pid_t ssh = testing::spawn(argv, output);
    ::close(output);

    // The prompt window asks, names the key, and arms its Allow after a second.
    const std::string_view prompt = "prompt-ssh-*";
    ASSERT_TRUE(driver.shows("const allow = [...document.querySelectorAll('button')].find((b) => "
                             "b.textContent.startsWith('Allow'));"
                             "return [text('h1'), document.body.innerText.includes('Loopback key'), "
                             "!!allow && !allow.disabled];",
                             nlohmann::json::array({"Allow an SSH key?", true, true}), 30s, prompt));
    ASSERT_EQ(driver.run("return click('button', 'Allow');", 10s, prompt), true);

    const int ssh_status = testing::wait_exit(ssh, 40s);
    if (ssh_status == -1)
        testing::stop(ssh);
    EXPECT_EQ(ssh_status, 0) << server.log();
    EXPECT_EQ(read_file(ssh_output), "signed-in\n");

    // The file the editor saved still opens in keepassxc-cli, the key kept in its attachments.
    const ProcessResult shown = cli_show("Loopback key", {"--show-attachments"});
    ASSERT_EQ(shown.exit_code, 0) << shown.err;
    EXPECT_NE(shown.out.find("KeeAgent.settings"), std::string::npos) << shown.out;

    kill(program, SIGTERM);
    EXPECT_EQ(testing::wait_exit(program, 20s), 0);
    program = -1;
}

}  // namespace
}  // namespace tarnwick::app
