#include "support/secret_service.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include <gtest/gtest.h>

namespace tarnwick::app::testing {
namespace {

constexpr std::string_view keyring_password = "test keyring password";

}  // namespace

SecretServiceSession::SecretServiceSession()
{
    bus_ = std::make_unique<DbusDaemon>(dir_.path());
    address_ = bus_->address();
    const std::filesystem::path home = dir_ / "home";
    const std::filesystem::path runtime_dir = dir_ / "run";
    std::filesystem::create_directories(home);
    std::filesystem::create_directories(runtime_dir);
    std::filesystem::permissions(runtime_dir, std::filesystem::perms::owner_all);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", runtime_dir.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
    int input[2];
    if (::pipe(input) != 0)
        throw std::runtime_error("pipe");
    keyring_ = ::fork();
    if (keyring_ == 0) {
        ::dup2(input[0], 0);
        ::close(input[0]);
        ::close(input[1]);
        const std::string log = (dir_ / "keyring.log").string();
        if (FILE* out = std::freopen(log.c_str(), "w", stdout))
            (void)::dup2(::fileno(out), 2);
        ::execlp("gnome-keyring-daemon", "gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets",
                 static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(input[0]);
    const std::string typed = std::string(keyring_password);
    if (::write(input[1], typed.data(), typed.size()) < 0)
        throw std::runtime_error("could not hand gnome-keyring-daemon its password");
    ::close(input[1]);
    bus_->wait_for_owner("org.freedesktop.secrets", "gnome-keyring-daemon");
}

SecretServiceSession::~SecretServiceSession()
{
    if (keyring_ > 0) {
        ::kill(keyring_, SIGTERM);
        int status = 0;
        ::waitpid(keyring_, &status, 0);
    }
    bus_.reset();
}

namespace {

class SessionEnvironment final : public ::testing::Environment {
public:
    void SetUp() override { session_ = std::make_unique<SecretServiceSession>(); }
    void TearDown() override { session_.reset(); }

private:
    std::unique_ptr<SecretServiceSession> session_;
};

}  // namespace

void use_secret_service_session()
{
    ::testing::AddGlobalTestEnvironment(new SessionEnvironment);
}

}  // namespace tarnwick::app::testing
