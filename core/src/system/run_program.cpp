/*
 * Starts a child with its two output streams connected to pipes, drains both until they end, then
 * reaps the child and records how it finished. The order matters: the parent gives up its write
 * ends before reading, and reads to the end before waiting.
 */
#include "system/run_program.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <utility>
#include <cerrno>
#include <string>
#include <vector>

#include "system/child_environment.hpp"

namespace tarnwick::system {
namespace {

// Owns both ends, with -1 for an end not held, so early returns close what is open. Pass it by
// reference: a copy would close the same descriptors a second time.
struct Pipe {
    int read = -1;
    int write = -1;
    ~Pipe()
    {
        for (const int fd : {read, write}) {
            if (fd >= 0)
                ::close(fd);
        }
    }
};

kdbxmill::Result<void, kdbxmill::IoError> open_pipe(Pipe& pipe)
{
    int fds[2];
    // The close-on-exec flag keeps the original ends out of the new program; the duplicates made
    // onto its standard output and error do not carry the flag and stay open.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return kdbxmill::fail(kdbxmill::IoError::from_errno(errno));
    pipe.read = fds[0];
    pipe.write = fds[1];
    return {};
}

// Both streams read until both ends are closed, so that neither fills up while the other waits.
void collect(Pipe& out, Pipe& err, ProgramRun& run)
{
    std::array<pollfd, 2> fds = {pollfd{out.read, POLLIN, 0}, pollfd{err.read, POLLIN, 0}};
    std::array<std::string*, 2> into = {&run.out, &run.err};
    std::array<char, 4096> chunk{};
    std::size_t open = 2;
    while (open > 0) {
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        for (std::size_t i = 0; i < fds.size(); ++i) {
            // poll skips negative descriptors and reports no events for them, so a finished stream
            // stays in its slot without being read again.
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            // Any event leads to a read, not just POLLIN: a hang-up may arrive alone, and only the
            // read tells leftover data from the end.
            const ssize_t got = ::read(fds[i].fd, chunk.data(), chunk.size());
            if (got > 0) {
                into[i]->append(chunk.data(), static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                // End of stream or a real error retires this stream; an interrupted read leaves it
                // for the next round.
                fds[i].fd = -1;
                --open;
            }
        }
    }
}

}  // namespace

kdbxmill::Result<ProgramRun, kdbxmill::IoError> run_program(const std::filesystem::path& program,
                                                            std::span<const std::string> arguments)
{
    Pipe out;
    Pipe err;
    TRY(open_pipe(out));
    TRY(open_pipe(err));
    std::vector<std::string> words = {program.native()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // These pointers lead into the strings of `words`, so the vector must be complete before this
    // loop and stay unchanged until the spawn. `entries` backs the environment pointers in the
    // same way.
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<std::string> entries = child_environment();
    std::vector<char*> environment = environment_pointers(entries);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out.write, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err.write, STDERR_FILENO);
    pid_t child = -1;
    const int started = ::posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environment.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns its error number instead of setting errno.
    if (started != 0)
        return kdbxmill::fail(kdbxmill::IoError::from_errno(started));
    ::close(std::exchange(out.write, -1));
    ::close(std::exchange(err.write, -1));
    // Both write ends are closed here by now, since a pipe ends only when no writer is left and
    // `collect` would otherwise wait forever. Exchanging them for -1 keeps the destructors from
    // closing them twice.
    ProgramRun run;
    collect(out, err, run);
    int status = 0;
    // Waiting before draining could hang, with the child blocked on a full pipe.
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return kdbxmill::fail(kdbxmill::IoError::from_errno(errno));
    }
    if (WIFEXITED(status))
        run.exit_code = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        run.signal = WTERMSIG(status);
    return run;
}

}  // namespace tarnwick::system
