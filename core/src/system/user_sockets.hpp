#pragma once
// Where the application's local sockets lie: one per-user folder holding the browser's socket
// ("browser.sock") and the SSH agent's ("ssh.sock"), so that the listeners, the relay and the
// status commands always agree on it.

#include <filesystem>
#include <optional>
#include <string>

#include "util/io_error.hpp"
#include "util/result.hpp"

namespace tarnwick::system {

// What the folder is chosen by; `from_process` reads the real environment.
struct SocketEnvironment {
    std::optional<std::string> home;
    std::optional<std::string> runtime_dir;  // XDG_RUNTIME_DIR, also when empty
    unsigned uid = 0;

    static SocketEnvironment from_process();
};

// "<XDG_RUNTIME_DIR>/tarnwick/browser.sock", else "<HOME>/.cache/tarnwick/browser.sock"; a path
// longer than 103 bytes becomes "/tmp/tarnwick-<uid>/browser.sock". HOME must be set in every
// case ("HOME is not set").
kdbxmill::Result<std::filesystem::path, kdbxmill::IoError> browser_socket_path(
    const SocketEnvironment& environment = SocketEnvironment::from_process());

// The browser socket's path with the file name "ssh.sock".
kdbxmill::Result<std::filesystem::path, kdbxmill::IoError> agent_socket_path(
    const SocketEnvironment& environment = SocketEnvironment::from_process());

}  // namespace tarnwick::system
