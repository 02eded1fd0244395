/*
 * Starts a program with fork and execv and follows it by its process id until it is reaped.
 * running() is both the poll and the reaping: when waitpid answers anything but 0 it sets pid_ to
 * -1, and from then on running() and stop() do nothing. stop() is built on running(), and the
 * destructor calls it.
 */
#include "support/child_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "support/process.hpp"

namespace tarnwick::testing {

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::filesystem::path& output)
{
    const auto program = kdbxmill::testing::find_program(argv.at(0));
    if (!program)
        throw std::runtime_error(argv[0] + ": not found");
    // Close-on-exec drops these two descriptors in the new program; the copies dup2 makes at 0, 1
    // and 2 do not carry the flag and stay open.
    const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (out < 0 || in < 0)
        throw std::runtime_error("cannot open the output of " + argv[0]);
    // execv wants writable char pointers ending in a null one. They are prepared before the fork,
    // so the child allocates nothing.
    std::vector<std::string> args = argv;
    std::vector<char*> pointers;
    for (auto& arg : args)
        pointers.push_back(arg.data());
    pointers.push_back(nullptr);
    // execv returns only on failure; the child then ends with _exit, which skips the exit handlers
    // inherited from the parent.
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(out, 2);
        ::execv(program->c_str(), pointers.data());
        ::_exit(127);
    }
    ::close(out);
    ::close(in);
    if (pid_ < 0)
        throw std::runtime_error("cannot start " + argv[0]);
}

bool ChildProcess::running()
{
    if (pid_ < 0)
        return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == 0)
        return true;
    pid_ = -1;
    return false;
}

void ChildProcess::stop()
{
    // An ended child is reaped here and no signal is sent, since its id may soon belong to another
    // process.
    if (!running())
        return;
    ::kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (running()) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace tarnwick::testing
