#pragma once
// A display and a session bus of a test's own: Xvfb on a display of its own and a private
// dbus-daemon, both stopped by their process ids when the session ends.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/dbus_daemon.hpp"
#include "support/temp_dir.hpp"
#include "support/xvfb_server.hpp"

namespace tarnwick::app::testing {

class GuiSession {
public:
    // Starts both and points DISPLAY and DBUS_SESSION_BUS_ADDRESS at them; WAYLAND_DISPLAY is
    // unset so GTK takes the X display.
    GuiSession();
    ~GuiSession();
    GuiSession(const GuiSession&) = delete;
    GuiSession& operator=(const GuiSession&) = delete;

    const std::string& display() const { return xvfb_->display(); }
    const DbusDaemon& bus() const { return *bus_; }

private:
    tarnwick::testing::TempDir dir_;
    std::unique_ptr<XvfbServer> xvfb_;
    std::unique_ptr<DbusDaemon> bus_;
};

// Starts a program; its standard output goes to `output_fd` when that is not -1.
pid_t spawn(const std::vector<std::string>& argv, int output_fd = -1);
// Sends SIGTERM, waits up to two seconds, then SIGKILL; reaps the process.
void stop(pid_t pid);
// Waits for the process to end; its exit status, or -1 after the timeout.
int wait_exit(pid_t pid, std::chrono::milliseconds timeout);
// Runs a program to its end and answers its standard output.
std::string run_output(const std::vector<std::string>& argv);

// Iterates the default main context until the condition holds or the time is up.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(20));
void pump_for(std::chrono::milliseconds time);

}  // namespace tarnwick::app::testing
