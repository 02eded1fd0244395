// The real program's end under Xvfb, asked for by SIGTERM while work still waits on the main
// thread: a native file dialog open for a command, and an open vault with "lock when hidden" on
// while the database's sync worker hangs in a pass on a server that never answers. Each time the
// program must end, and in time.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <thread>

#include "config/config.hpp"
#include "support/gui_session.hpp"
#include "support/page_client.hpp"
#include "support/process.hpp"
#include "support/secret_service.hpp"
#include "support/temp_dir.hpp"
#include "sync/keyring.hpp"

namespace tarnwick::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::string_view database_password = "correct horse 7";
constexpr auto exit_limit = 15s;

// A loopback port that takes connections into its backlog and never answers a byte.
class SilentServer {
public:
    SilentServer()
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(fd_, 16) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            ADD_FAILURE() << "no loopback listener";
        port_ = ntohs(address.sin_port);
    }
    ~SilentServer()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

class ProgramEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!kdbxmill::testing::find_program("keepassxc-cli"))
            GTEST_SKIP() << "keepassxc-cli is not installed (Debian package keepassxc)";
        setenv("HOME", home.path().c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home.path() / "config").c_str(), 1);
        setenv("XDG_DATA_HOME", (home.path() / "data").c_str(), 1);
        setenv("TARNWICK_PAGE_DRIVER_DIR", scripts.path().c_str(), 1);
        const std::vector<std::string> env = {"QT_QPA_PLATFORM=offscreen"};
        const std::string password(database_password);
        // A short key derivation keeps the sanitizers' build quick to open it.
        auto made = kdbxmill::testing::run_process(
            {"keepassxc-cli", "db-create", "-q", "-p", "-t", "100", database.string()}, password + "\n" + password + "\n",
            env);
        ASSERT_EQ(made.exit_code, 0) << made.err;
    }

    void TearDown() override
    {
        if (program > 0)
            testing::stop(program);
    }

    void start(const config::Config& config)
    {
        ASSERT_TRUE(config.save(home.path() / "config" / "org.tarnwick.Tarnwick" / "config.toml").has_value());
        program = testing::spawn({TARNWICK_DRIVEN_EXECUTABLE});
        // Start-up under the sanitizers may take a while.
        ASSERT_TRUE(driver.shows("return text('.unlock-current h2');", "shut.kdbx", 45s)) << driver.last_error();
    }

    // SIGTERM, then the time the program took to end with status 0.
    void ends_in_time()
    {
        const auto asked = std::chrono::steady_clock::now();
        kill(program, SIGTERM);
        const int status = testing::wait_exit(program, exit_limit + 5s);
        const auto took = std::chrono::steady_clock::now() - asked;
        if (status != -1)
            program = -1;
        EXPECT_NE(status, -1) << "the program did not end";
        EXPECT_LE(took, exit_limit) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    }

    testing::GuiSession session;
    testing::SecretServiceSession keyring;
    tarnwick::testing::TempDir home;
    tarnwick::testing::TempDir scripts;
    testing::PageClient driver{scripts.path()};
    fs::path database = home.path() / "shut.kdbx";
    pid_t program = -1;
};

TEST_F(ProgramEnd, EndsWithAFileDialogOpen)
{
    config::Config config;
    config.database.push_back(config::DatabaseEntry{.path = database});
    start(config);
    if (HasFatalFailure())
        return;
    // The command waits on a blocking thread for the dialog's answer, which nobody gives.
    ASSERT_EQ(driver.run("window.__TARNWICK__.invoke('pick_database_file', {}); return true;"), true);
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (testing::run_output({"xdotool", "search", "--onlyvisible", "--name", "^Open File$"}).empty()) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the file dialog did not show";
        std::this_thread::sleep_for(200ms);
    }
    ends_in_time();
}

TEST_F(ProgramEnd, EndsWithAnOpenVaultLockedWhenHiddenAndAWorkerInAPass)
{
    SilentServer server;
    const std::string url = "https://127.0.0.1:" + std::to_string(server.port()) + "/dav/shut.kdbx";
    ASSERT_TRUE(secret_service_keyring()->store(keyring_account("ann", url),
                                                kdbxmill::SecretText(std::string_view("remote pw"))));
    config::Config config;
    config.settings.lock_on_hide = true;
    config.database.push_back(config::DatabaseEntry{.path = database, .remote_url = url, .username = "ann"});
    start(config);
    if (HasFatalFailure())
        return;
    ASSERT_EQ(driver.run("return fill('#password', " + nlohmann::json(database_password).dump() +
                         ") && click('button[type=submit]');"),
              true);
    // The first open offers quick unlock next time: declined, the browser shows.
    ASSERT_TRUE(driver.shows("const no = [...document.querySelectorAll('button')].find((b) => b.textContent === 'No');"
                             "if (no) no.click(); return document.body.textContent.includes('Select an entry.');",
                             true, 30s))
        << driver.last_error();
    // A pass now, which hangs in its connection to the silent server.
    ASSERT_EQ(driver.run("window.__TARNWICK__.invoke('sync_now', {}); return true;"), true);
    std::this_thread::sleep_for(2s);
    ends_in_time();
}

}  // namespace
}  // namespace tarnwick::app
