#pragma once
// A private session bus with a Secret Service on it for one test program: a test's own
// dbus-daemon in a temporary folder and gnome-keyring-daemon's secrets component, both stopped by
// their process ids. By default its login keyring is unlocked with a test password; without one,
// the daemon's prompts go to gcr's mock prompter in this process, which answers what the test
// queued. The program's bus address and HOME point at them from the start, before libsecret
// connects.

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>

#include "support/dbus_daemon.hpp"
#include "support/temp_dir.hpp"

namespace tarnwick::app::testing {

class SecretServiceSession {
public:
    struct Options {
        // A login keyring, made and unlocked at the daemon's start (its default collection).
        bool login = true;
    };

    // Fails the test program when either daemon does not come up.
    explicit SecretServiceSession(Options options);
    SecretServiceSession() : SecretServiceSession(Options{}) {}
    ~SecretServiceSession();
    const std::string& bus_address() const { return address_; }
    // Ends gnome-keyring-daemon and starts it again on the same files, as after a crash or a new
    // login: its clients' sessions are gone.
    void restart_keyring();

private:
    void start_keyring();
    void stop_keyring();

    Options options_;
    tarnwick::testing::TempDir dir_;
    std::string address_;
    std::unique_ptr<DbusDaemon> bus_;
    std::string prompter_;  // the mock prompter's bus name, without a login keyring
    pid_t keyring_ = -1;
};

// Registers the session as a GoogleTest environment of the program (call from main or a static).
void use_secret_service_session(SecretServiceSession::Options options = {});
// The environment's session while the tests run.
SecretServiceSession& secret_service_session();

// The mock prompter's answer to the daemon's next prompt: this password, or a dismissal.
void answer_next_keyring_prompt(const char* password);
void dismiss_next_keyring_prompt();
// Whether an answer queued is still waiting for its prompt.
bool keyring_prompt_waiting();

}  // namespace tarnwick::app::testing
