/*
 * Starts a program with pipes on its standard input and output and its error output in a file, so
 * a test can hold a conversation with it. The constructor prepares everything, forks and keeps the
 * parent's two pipe ends. The test then writes, reads with a timeout, closes the input to signal
 * its end and waits for the exit status. The destructor goes through the same ending and kills a
 * program that doesn't leave by itself.
 */
#include "support/piped_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <thread>
#include <utility>

#include "support/process.hpp"

extern char** environ;

namespace tarnwick::testing {
namespace {

// Inherited variables that a change names are left out, so with the change "A=2" an inherited
// "A=1" is gone and the name appears once.
std::vector<std::string> environment_with(const std::vector<std::string>& changes)
{
    std::vector<std::string> env;
    for (char** at = environ; *at != nullptr; ++at) {
        const std::string entry(*at);
        const std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const std::string& change : changes)
            replaced = replaced || change.substr(0, change.find('=')) == name;
        if (!replaced)
            env.push_back(entry);
    }
    env.insert(env.end(), changes.begin(), changes.end());
    return env;
}

// The pointers lead into the strings of `texts`, which must outlive them unchanged. execve needs
// the null at the end to find where the list stops.
std::vector<char*> pointers_of(std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    for (std::string& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

PipedProcess::PipedProcess(const std::vector<std::string>& argv, const std::filesystem::path& error_output,
                           const std::vector<std::string>& env)
{
    // A program that stopped reading makes a write fail with EPIPE instead of ending the test.
    ::signal(SIGPIPE, SIG_IGN);
    std::optional<std::string> program = argv.at(0);
    // A name with a slash is used as a path as it stands; only a bare name is searched for.
    if (argv[0].find('/') == std::string::npos)
        program = kdbxmill::testing::find_program(argv[0]);
    if (!program)
        throw std::runtime_error(argv[0] + ": not found");
    int to_child[2];
    int from_child[2];
    // Close-on-exec matters for the parent's ends: a child holding the write end of its own input
    // would not see that input end. The copies made by dup2 lack the flag and stay open.
    if (::pipe2(to_child, O_CLOEXEC) != 0 || ::pipe2(from_child, O_CLOEXEC) != 0)
        throw std::runtime_error("no pipes for " + argv[0]);
    const int errors = ::open(error_output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (errors < 0)
        throw std::runtime_error("cannot open " + error_output.string());
    // Strings and pointer arrays are built before the fork, since the child of a process with
    // several threads may not safely allocate memory.
    std::vector<std::string> args = argv;
    std::vector<std::string> variables = environment_with(env);
    std::vector<char*> arg_pointers = pointers_of(args);
    std::vector<char*> env_pointers = pointers_of(variables);
    pid_ = ::fork();
    // An ignored signal stays ignored across exec, so SIGPIPE is set back to its default for the
    // program. If exec fails, _exit leaves with 127, without running the test's exit handlers or
    // flushing its buffers a second time.
    if (pid_ == 0) {
        ::dup2(to_child[0], 0);
        ::dup2(from_child[1], 1);
        ::dup2(errors, 2);
        ::signal(SIGPIPE, SIG_DFL);
        ::execve(program->c_str(), arg_pointers.data(), env_pointers.data());
        ::_exit(127);
    }
    ::close(to_child[0]);
    ::close(from_child[1]);
    ::close(errors);
    // The child's ends are closed in the parent by now; otherwise reading would not reach the end
    // of output after the program exits.
    input_ = to_child[1];
    output_ = from_child[0];
    if (pid_ < 0)
        throw std::runtime_error("cannot start " + argv[0]);
}

PipedProcess::~PipedProcess()
{
    close_input();
    if (output_ >= 0)
        ::close(output_);
    // Closing the input above lets a program that reads to the end finish by itself within five
    // seconds. A status already collected means the pid may belong to another process, so it is
    // not signalled.
    if (!status_ && pid_ > 0 && !wait(std::chrono::seconds(5))) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

bool PipedProcess::write(std::span<const std::uint8_t> bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(input_, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        // A pipe may take only part of the bytes, so the loop goes on with the rest.
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return true;
}

std::optional<std::vector<std::uint8_t>> PipedProcess::read_some(std::chrono::milliseconds timeout)
{
    pollfd ready{output_, POLLIN, 0};
    const int polled = ::poll(&ready, 1, static_cast<int>(timeout.count()));
    // No value means that nothing came in time or poll failed. An empty vector means the end of
    // output or a read error, as a hangup also makes poll return. One message may arrive split
    // over several reads.
    if (polled <= 0)
        return std::nullopt;
    std::vector<std::uint8_t> bytes(65536);
    ssize_t n = 0;
    do
        n = ::read(output_, bytes.data(), bytes.size());
    while (n < 0 && errno == EINTR);
    bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return bytes;
}

void PipedProcess::close_input()
{
    // Setting input_ to -1 makes a second call harmless; the old number could by then belong to
    // another file.
    if (input_ >= 0)
        ::close(std::exchange(input_, -1));
}

std::optional<int> PipedProcess::wait(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!status_) {
        int status = 0;
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        // A child can be reaped only once, so the result is kept in status_ for later calls. Exit
        // code 3 gives 3, and death by SIGKILL, signal 9, gives 137, as in a shell.
        if (done == pid_)
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        else if (std::chrono::steady_clock::now() > deadline)
            return std::nullopt;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return status_;
}

}  // namespace tarnwick::testing
