/*
 * Runs a private D-Bus session and gnome-keyring-daemon for the length of a test program.
 * Registering creates a GoogleTest environment, whose SetUp builds the session and whose TearDown
 * destroys it, so the session can be reached only between the two. Building it starts the bus,
 * points this process's environment variables at a temporary folder, and then forks the daemon,
 * which inherits them. The prompt functions work on gcr's process-wide mock prompter, which is
 * started only for a session without a login keyring.
 */
#include "support/secret_service.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#define GCR_API_SUBJECT_TO_CHANGE
#include <gcr/gcr-base.h>
#include <gtest/gtest.h>

namespace tarnwick::app::testing {
namespace {

constexpr std::string_view keyring_password = "test keyring password";

}  // namespace

SecretServiceSession::SecretServiceSession(Options options) : options_(options)
{
    // The bus must come first: its address goes into the environment that both the prompter and
    // the daemon use to connect.
    bus_ = std::make_unique<DbusDaemon>(dir_.path());
    address_ = bus_->address();
    const std::filesystem::path home = dir_ / "home";
    const std::filesystem::path runtime_dir = dir_ / "run";
    std::filesystem::create_directories(home);
    std::filesystem::create_directories(runtime_dir);
    // The XDG rules ask for a runtime folder that only its owner can access.
    std::filesystem::permissions(runtime_dir, std::filesystem::perms::owner_all);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", runtime_dir.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
    // The mock prompter connects to the bus just set; the daemon is told its name.
    if (!options_.login)
        prompter_ = gcr_mock_prompter_start();
    start_keyring();
}

// The child gets the read end of a pipe as its standard input. With a login keyring the password
// is sent through it; without one it is closed empty.
void SecretServiceSession::start_keyring()
{
    int input[2];
    if (::pipe(input) != 0)
        throw std::runtime_error("pipe");
    keyring_ = ::fork();
    if (keyring_ == 0) {
        ::dup2(input[0], 0);
        ::close(input[0]);
        ::close(input[1]);
        // Opened for appending, so output from before a restart is kept; standard error goes to
        // the same file.
        const std::string log = (dir_ / "keyring.log").string();
        if (FILE* out = std::freopen(log.c_str(), "a", stdout))
            (void)::dup2(::fileno(out), 2);
        if (options_.login)
            ::execlp("gnome-keyring-daemon", "gnome-keyring-daemon", "--foreground", "--unlock",
                     "--components=secrets", static_cast<char*>(nullptr));
        ::setenv("GNOME_KEYRING_TEST_PROMPTER", prompter_.c_str(), 1);
        ::execlp("gnome-keyring-daemon", "gnome-keyring-daemon", "--foreground", "--components=secrets",
                 static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(input[0]);
    if (options_.login) {
        // Sent without a newline; closing the write end below marks its end. The child closed its
        // own copy of that end before exec, or it would never see end of input.
        const std::string typed = std::string(keyring_password);
        if (::write(input[1], typed.data(), typed.size()) < 0)
            throw std::runtime_error("could not hand gnome-keyring-daemon its password");
    }
    ::close(input[1]);
    // The fork returns long before the service can answer, so callers are held until the daemon
    // owns its bus name.
    bus_->wait_for_owner("org.freedesktop.secrets", "gnome-keyring-daemon");
}

void SecretServiceSession::stop_keyring()
{
    // Guards the kill below: a pid of -1 would signal every process this user may signal, and 0
    // the whole process group. Resetting to -1 afterwards makes a second stop harmless.
    if (keyring_ <= 0)
        return;
    ::kill(keyring_, SIGTERM);
    int status = 0;
    ::waitpid(keyring_, &status, 0);
    keyring_ = -1;
}

void SecretServiceSession::restart_keyring()
{
    stop_keyring();
    // The name is released as the daemon's connection closes, a moment after it ended.
    for (int i = 0; i < 200 && bus_->name_has_owner("org.freedesktop.secrets"); ++i)
        ::usleep(20'000);
    // Reached once the name is free, or after 200 waits of 20 ms, about 4 seconds.
    start_keyring();
}

// The daemon and the prompter are clients of the bus, so the bus goes last. The temporary folder
// is a member declared before it and is removed after this body.
SecretServiceSession::~SecretServiceSession()
{
    stop_keyring();
    if (!prompter_.empty())
        gcr_mock_prompter_stop();
    bus_.reset();
}

namespace {

class SessionEnvironment final : public ::testing::Environment {
public:
    explicit SessionEnvironment(SecretServiceSession::Options options) : options_(options) {}
    void SetUp() override { session_ = std::make_unique<SecretServiceSession>(options_); }
    void TearDown() override { session_.reset(); }

    SecretServiceSession::Options options_;
    std::unique_ptr<SecretServiceSession> session_;
};

// GoogleTest owns and deletes the registered environment; this pointer only gives the accessor
// below a way to its session.
SessionEnvironment* environment = nullptr;

}  // namespace

void use_secret_service_session(SecretServiceSession::Options options)
{
    environment = new SessionEnvironment(options);
    ::testing::AddGlobalTestEnvironment(environment);
}

SecretServiceSession& secret_service_session()
{
    // Covers both a program that never registered a session and a call made before SetUp or after
    // TearDown.
    if (environment == nullptr || !environment->session_)
        throw std::logic_error("no Secret Service session is running");
    return *environment->session_;
}

void answer_next_keyring_prompt(const char* password)
{
    gcr_mock_prompter_expect_password_ok(password, nullptr);
}

void dismiss_next_keyring_prompt()
{
    gcr_mock_prompter_expect_password_cancel();
}

// After an operation, false shows that the queued answer was used up, so the daemon really did
// prompt.
bool keyring_prompt_waiting()
{
    return gcr_mock_prompter_is_expecting();
}

}  // namespace tarnwick::app::testing
