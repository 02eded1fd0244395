/*
 * Asks polkit to confirm the user by running its command-line tools and looking only at how they
 * ended. unavailable() runs pkaction once and keeps the outcome; confirm() reads this process's
 * start time from /proc, names the process to pkcheck and maps the exit code to an UnlockResult.
 * Both go through run_quietly, which blocks the calling thread until the child ends, so confirm()
 * lasts as long as the user takes to answer.
 */
#include "unlock/polkit_prompt.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <fstream>
#include <sstream>
#include <vector>

#include <fmt/format.h>

#include "system/app_id.hpp"
#include "system/child_environment.hpp"

namespace tarnwick::app {
namespace {

constexpr std::string_view not_installed = "the system password prompt is not installed; it comes with the deb and rpm packages";
constexpr std::string_view unnamed_process = "this process could not be named to polkit";

std::optional<std::string> read_whole(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    // Copied until end of file rather than by size, since files under /proc report a size of zero.
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad())
        return std::nullopt;
    return std::move(text).str();
}

UnlockError failed(std::string_view text)
{
    return UnlockError::failed(std::string(text));
}

}  // namespace

std::string unlock_action_id()
{
    return fmt::format("{}.unlock", system::application_id);
}

std::optional<std::uint64_t> process_start_time(std::string_view stat_text)
{
    const std::size_t close = stat_text.rfind(')');
    if (close == std::string_view::npos)
        return std::nullopt;
    std::string_view rest = stat_text.substr(close + 1);
    constexpr std::string_view spaces = " \t\n\r\v\f";
    std::string_view piece;
    // The first piece after the name is field 3, so index 0 is field 3 and index 19 is field 22; a
    // text with fewer pieces yields none.
    for (int index = 0; index < 20; ++index) {
        const std::size_t start = rest.find_first_not_of(spaces);
        if (start == std::string_view::npos)
            return std::nullopt;
        rest.remove_prefix(start);
        const std::size_t end = std::min(rest.find_first_of(spaces), rest.size());
        piece = rest.substr(0, end);
        rest.remove_prefix(end);
    }
    // from_chars takes no leading plus sign, so one is dropped here; a lone "+" leaves an empty
    // piece and is refused below.
    if (piece.starts_with('+'))
        piece.remove_prefix(1);
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    // The whole piece must be digits: "123x" stops early at the x, a number beyond 64 bits sets
    // the error, and both give none.
    if (piece.empty() || error != std::errc() || end != piece.data() + piece.size())
        return std::nullopt;
    return value;
}

kdbxmill::Result<ProgramEnd, int> run_quietly(const std::filesystem::path& program,
                                              std::span<const std::string> arguments)
{
    std::vector<char*> argv;
    std::string name = program.string();
    argv.push_back(name.data());
    // argv points into name and copies, so both must stay alive and unchanged until posix_spawn
    // returns. copies is filled before its pointers are taken, because growing it could move the
    // strings.
    std::vector<std::string> copies(arguments.begin(), arguments.end());
    for (std::string& argument : copies)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    std::vector<std::string> entries = system::child_environment();
    std::vector<char*> environment = system::environment_pointers(entries);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
    pid_t child = 0;
    const int started = posix_spawn(&child, name.c_str(), &actions, nullptr, argv.data(), environment.data());
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0)
        return kdbxmill::fail(started);
    int status = 0;
    // A signal handled by this process can interrupt the wait with EINTR; waiting again still
    // collects the child.
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return kdbxmill::fail(errno);
    }
    if (WIFSIGNALED(status))
        return ProgramEnd{.exit_code = std::nullopt, .signal = WTERMSIG(status)};
    return ProgramEnd{.exit_code = WEXITSTATUS(status), .signal = std::nullopt};
}

std::optional<std::string> PolkitPrompt::unavailable()
{
    // call_once makes simultaneous first callers wait, so reason_ is written before anyone reads
    // it.
    std::call_once(probed_, [this] {
        const std::string arguments[] = {"--action-id", unlock_action_id()};
        const auto ended = run_quietly(programs_.pkaction, arguments);
        if (!ended || ended->exit_code != 0)
            reason_ = std::string(not_installed);
    });
    return reason_;
}

UnlockResult PolkitPrompt::confirm()
{
    const std::optional<std::string> stat = read_whole("/proc/self/stat");
    if (!stat)
        return kdbxmill::fail(failed(unnamed_process));
    const std::optional<std::uint64_t> start_time = process_start_time(*stat);
    if (!start_time)
        return kdbxmill::fail(failed(unnamed_process));
    // pkcheck takes the process as pid, start time and uid, for example 4211,98765,1000; the start
    // time tells this process from a later one given the same pid.
    const std::string arguments[] = {
        "--action-id", unlock_action_id(), "--process",
        fmt::format("{},{},{}", getpid(), *start_time, getuid()), "--allow-user-interaction",
    };
    const auto ended = run_quietly(programs_.pkcheck, arguments);
    if (!ended)
        return kdbxmill::fail(UnlockError::unavailable("polkit is not installed"));
    if (ended->signal)
        return kdbxmill::fail(failed("polkit was stopped"));
    // run_quietly sets exit_code whenever signal is empty, so it can be dereferenced here.
    switch (*ended->exit_code) {
    case 0:
        return {};
    case 1:
        return kdbxmill::fail(failed("the system did not allow the unlock"));
    case 2:
        return kdbxmill::fail(
            UnlockError::unavailable("no polkit authentication agent is running to ask for the system password"));
    case 3:
        return kdbxmill::fail(UnlockError::cancelled());
    default:
        return kdbxmill::fail(failed(fmt::format("polkit failed ({})", *ended->exit_code)));
    }
}

}  // namespace tarnwick::app
