#include "support/secret_service.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace tarnwick::app::testing {
namespace {

constexpr std::string_view keyring_password = "test keyring password";

bool name_has_owner(const std::string& address, std::string_view name)
{
    const std::string command = fmt::format(
        "dbus-send --bus='{}' --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
        "org.freedesktop.DBus.NameHasOwner string:{} 2>/dev/null",
        address, name);
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return false;
    std::string out;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe))
        out += buffer;
    ::pclose(pipe);
    return out.find("boolean true") != std::string::npos;
}

template <class Ready>
void wait_for(Ready ready, std::string_view what)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!ready()) {
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error(fmt::format("{} did not come up", what));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

}  // namespace

SecretServiceSession::SecretServiceSession()
{
    const std::filesystem::path socket = dir_ / "bus";
    address_ = "unix:path=" + socket.string();
    const std::filesystem::path config = dir_ / "bus.conf";
    std::ofstream(config) << fmt::format(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>{}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)",
                                         address_);
    const std::filesystem::path home = dir_ / "home";
    const std::filesystem::path runtime_dir = dir_ / "run";
    std::filesystem::create_directories(home);
    std::filesystem::create_directories(runtime_dir);
    std::filesystem::permissions(runtime_dir, std::filesystem::perms::owner_all);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", runtime_dir.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
    bus_ = std::make_unique<tarnwick::testing::ChildProcess>(
        std::vector<std::string>{"dbus-daemon", "--nofork", "--config-file=" + config.string()}, dir_ / "bus.log");
    wait_for([&] { return std::filesystem::exists(socket); }, "the session bus");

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
    wait_for([&] { return name_has_owner(address_, "org.freedesktop.secrets"); }, "gnome-keyring-daemon");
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
