/*
 * Runs an external program with given input and collects its output, error text and exit code. The
 * name is resolved first, then the pipes, arguments and environment are prepared, and only then
 * does the process fork. The parent serves all three pipes from one poll loop and reaps the child
 * at the end. The poll has no time limit, so a call lasts until both output pipes are closed.
 */
#include "support/process.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kdbxmill::testing {

std::optional<std::string> find_program(const std::string& name)
{
    // A name with a slash is taken as a path and not searched for in PATH, as in a shell.
    if (name.find('/') != std::string::npos)
        return access(name.c_str(), X_OK) == 0 ? std::optional(name) : std::nullopt;
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        const std::string candidate = dir + "/" + name;
        struct stat st {};
        // Directories can pass the X_OK test too, hence the check for a regular file.
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::nullopt;
}

ProcessResult run_process(const std::vector<std::string>& argv, const std::string& input,
                          const std::vector<std::string>& env)
{
    ProcessResult result;
    const auto program = find_program(argv.at(0));
    if (!program) {
        result.err = argv[0] + ": not found";
        return result;
    }
    int in_pipe[2], out_pipe[2], err_pipe[2];
    // Close-on-exec drops the child's spare pipe ends at execve, while the dup2 copies stay open.
    // Otherwise the child would hold the write end of its own stdin and never see its end.
    if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0)
        return result;

    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e)
        environment.emplace_back(*e);
    environment.insert(environment.end(), env.begin(), env.end());
    // The pointers refer into the strings, so they are taken only once each vector is complete;
    // later growth could move the strings.
    std::vector<char*> env_ptrs, arg_ptrs;
    for (auto& e : environment)
        env_ptrs.push_back(e.data());
    env_ptrs.push_back(nullptr);
    std::vector<std::string> args = argv;
    for (auto& a : args)
        arg_ptrs.push_back(a.data());
    arg_ptrs.push_back(nullptr);

    const pid_t pid = fork();
    if (pid == 0) {
        dup2(in_pipe[0], 0);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        execve(program->c_str(), arg_ptrs.data(), env_ptrs.data());
        // Reached only if execve fails. _exit skips the exit handlers and stdio buffers copied
        // from the parent; 127 is also the shell's code for a command not found.
        _exit(127);
    }
    // While the parent kept its copies of the write ends, reading the outputs would never reach
    // end of file.
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (pid < 0) {
        close(in_pipe[1]);
        close(out_pipe[0]);
        close(err_pipe[0]);
        return result;
    }

    // Feed stdin and drain both outputs together so that no pipe fills up and blocks the peer.
    signal(SIGPIPE, SIG_IGN);
    std::size_t written = 0;
    int in_fd = in_pipe[1];
    if (input.empty()) {
        close(in_fd);
        in_fd = -1;
    }
    bool out_open = true, err_open = true;
    char buffer[65536];
    while (out_open || err_open) {
        // poll ignores a negative descriptor and sets its revents to 0, so closed pipes keep their
        // slot and the indexes stay fixed.
        pollfd fds[3] = {{out_open ? out_pipe[0] : -1, POLLIN, 0},
                         {err_open ? err_pipe[0] : -1, POLLIN, 0},
                         {in_fd, POLLOUT, 0}};
        if (poll(fds, 3, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].revents == 0)
                continue;
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n <= 0) {
                close(fds[i].fd);
                (i == 0 ? out_open : err_open) = false;
            } else {
                (i == 0 ? result.out : result.err).append(buffer, static_cast<std::size_t>(n));
            }
        }
        if (in_fd >= 0 && fds[2].revents != 0) {
            const ssize_t n = write(in_fd, input.data() + written, input.size() - written);
            if (n > 0)
                written += static_cast<std::size_t>(n);
            // With SIGPIPE ignored, a child that stops reading early shows up as a failed write;
            // the rest of the input is dropped and the outputs are still drained.
            if (n < 0 || written == input.size()) {
                close(in_fd);
                in_fd = -1;
            }
        }
    }
    // The child may close its outputs before taking all the input. Closing stdin here lets it see
    // the end instead of blocking waitpid.
    if (in_fd >= 0)
        close(in_fd);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child killed by a signal has no exit status and gives -1.
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace kdbxmill::testing
