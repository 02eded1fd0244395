#pragma once
// The display servers the clipboard suites run against, each started for one test in a folder of
// its own and stopped by its process id: sway and weston headless (Xvfb comes from the app's
// test support).

#include <chrono>
#include <filesystem>
#include <thread>
#include <memory>
#include <optional>
#include <vector>
#include <string>

#include "support/child_process.hpp"
#include "support/scoped_env.hpp"

namespace tarnwick::testing {

// Sway refuses to run as root: under root it runs as an unprivileged user made for the tests
// (once, when missing), with a runtime folder of its own.
class SwayServer {
public:
    explicit SwayServer(const std::filesystem::path& dir);
    // What WAYLAND_DISPLAY names for clients: the absolute path of the socket.
    const std::string& socket() const { return socket_; }
    // The app_id of the window that has the focus, asked of sway over its IPC socket.
    std::optional<std::string> focused_app_id() const;

private:
    std::filesystem::path runtime_;
    std::string socket_;
    std::unique_ptr<ChildProcess> process_;
};

// Weston speaks neither data-control protocol.
class WestonServer {
public:
    explicit WestonServer(const std::filesystem::path& dir);
    const std::string& socket() const { return socket_; }

private:
    std::string socket_;
    std::unique_ptr<ChildProcess> process_;
};


// Polls until the condition holds, for what another thread or process does in its own time.
template <class F>
bool eventually(F condition, std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return condition();
}

// Runs a peer tool (wl-paste, xclip, ...) under a time limit; its standard output, or none when
// it failed.
std::optional<std::string> peer_output(const std::vector<std::string>& argv);

}  // namespace tarnwick::testing
