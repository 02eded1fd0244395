/*
 * Process and main-loop helpers for GUI tests, with the session object that gives a test its own
 * display and bus. The session publishes both through the process environment and spawn() passes
 * that environment on, so a program must be started after the session is built to find them.
 * wait_exit() does the timed reaping, and stop() uses its result to decide whether SIGTERM was
 * enough. The pump functions run GLib's default main context on the calling thread, so callbacks
 * are dispatched inside them.
 */
#include "support/gui_session.hpp"

#include <glib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace tarnwick::app::testing {

pid_t spawn(const std::vector<std::string>& argv, int output_fd)
{
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (output_fd != -1)
        posix_spawn_file_actions_adddup2(&actions, output_fd, STDOUT_FILENO);
    pid_t pid = -1;
    // The error comes back as the return value, so the file actions can be destroyed before it is
    // checked.
    const int failed = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed)
        throw std::runtime_error("could not start " + argv[0]);
    return pid;
}

int wait_exit(pid_t pid, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        // WNOHANG keeps the deadline in force. A death by signal becomes 128 plus its number, so
        // SIGTERM (15) gives 143, distinct from the timeout's -1.
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

void stop(pid_t pid)
{
    // kill() with zero or a negative pid would signal a whole group of processes.
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    if (wait_exit(pid, std::chrono::seconds(2)) == -1) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

std::string run_output(const std::vector<std::string>& argv)
{
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0)
        throw std::runtime_error("pipe");
    const pid_t pid = spawn(argv, pipe_fds[1]);
    // While the parent holds the write end, read() below would never see end of file.
    close(pipe_fds[1]);
    std::string output;
    char buffer[512];
    ssize_t got;
    while ((got = read(pipe_fds[0], buffer, sizeof buffer)) > 0)
        output.append(buffer, static_cast<std::size_t>(got));
    close(pipe_fds[0]);
    // Reaped only after the pipe is drained: a program blocked on a full pipe would never exit.
    waitpid(pid, nullptr, 0);
    return output;
}

GuiSession::GuiSession()
{
    xvfb_ = std::make_unique<XvfbServer>(dir_.path(), "1600x1000x24");

    // A bus of its own with no services to activate, so nothing outlives the session.
    // Programs under test may run as another user (nobody): the socket's folder lets them reach it.
    std::filesystem::permissions(dir_.path(), std::filesystem::perms::others_exec | std::filesystem::perms::group_exec,
                                 std::filesystem::perm_options::add);
    bus_ = std::make_unique<DbusDaemon>(dir_.path());

    setenv("DISPLAY", xvfb_->display().c_str(), 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", bus_->address().c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    setenv("GDK_BACKEND", "x11", 1);
    // Accessibility and portal services are not part of the session.
    setenv("NO_AT_BRIDGE", "1", 1);
    setenv("GTK_USE_PORTAL", "0", 1);
}

GuiSession::~GuiSession()
{
    bus_.reset();
    xvfb_.reset();
}

bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        // The iteration does not block, so the condition and the deadline are still checked when
        // no event arrives.
        if (!g_main_context_iteration(nullptr, FALSE))
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

void pump_for(std::chrono::milliseconds time)
{
    const auto deadline = std::chrono::steady_clock::now() + time;
    // The extra second keeps pump_until's own limit behind this deadline.
    pump_until([&] { return std::chrono::steady_clock::now() > deadline; }, time + std::chrono::seconds(1));
}

}  // namespace tarnwick::app::testing
