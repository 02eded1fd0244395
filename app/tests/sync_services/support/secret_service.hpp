#pragma once
// A private session bus with a Secret Service on it for one test program: a test's own
// dbus-daemon in a temporary folder and gnome-keyring-daemon's secrets component, its login
// keyring unlocked with a test password, both stopped by their process ids.
// The program's bus address and HOME point at them from the start, before libsecret connects.

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>

#include "support/dbus_daemon.hpp"
#include "support/temp_dir.hpp"

namespace tarnwick::app::testing {

class SecretServiceSession {
public:
    // Fails the test program when either daemon does not come up.
    SecretServiceSession();
    ~SecretServiceSession();
    const std::string& bus_address() const { return address_; }

private:
    tarnwick::testing::TempDir dir_;
    std::string address_;
    std::unique_ptr<DbusDaemon> bus_;
    pid_t keyring_ = -1;
};

// Registers the session as a GoogleTest environment of the program (call from main or a static).
void use_secret_service_session();

}  // namespace tarnwick::app::testing
