/*
 * Derives both socket paths from one snapshot of the environment. The browser's path is worked out
 * first, including the move to a shorter folder when it is too long, and the agent's path only
 * swaps the file name, which keeps the two sockets side by side.
 */
#include "system/user_sockets.hpp"

#include <unistd.h>

#include <cstdlib>

#include <fmt/format.h>

namespace tarnwick::system {

namespace {

// Under 108 bytes, what a socket address holds, with room for the names beside it.
constexpr std::size_t longest_socket_path = 103;

}  // namespace

SocketEnvironment SocketEnvironment::from_process()
{
    SocketEnvironment environment;
    // An unset variable leaves the field empty, while one set to an empty string is stored as
    // such.
    if (const char* home = std::getenv("HOME"))
        environment.home = home;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"))
        environment.runtime_dir = runtime;
    environment.uid = ::getuid();
    return environment;
}

kdbxmill::Result<std::filesystem::path, kdbxmill::IoError> browser_socket_path(const SocketEnvironment& environment)
{
    // Tested before the runtime folder is considered, so a missing HOME fails even when that
    // folder would be used.
    if (!environment.home)
        return kdbxmill::fail(kdbxmill::IoError::message_only("HOME is not set"));
    const std::filesystem::path folder = environment.runtime_dir
                                             ? std::filesystem::path(*environment.runtime_dir) / "tarnwick"
                                             : std::filesystem::path(*environment.home) / ".cache/tarnwick";
    const std::filesystem::path path = folder / "browser.sock";
    // The names add 22 bytes to the runtime folder: one of 81 bytes gives 103 and is kept, one of
    // 82 gives 104 and moves to /tmp.
    if (path.native().size() > longest_socket_path)
        return std::filesystem::path(fmt::format("/tmp/tarnwick-{}/browser.sock", environment.uid));
    return path;
}

kdbxmill::Result<std::filesystem::path, kdbxmill::IoError> agent_socket_path(const SocketEnvironment& environment)
{
    // "ssh.sock" is shorter than "browser.sock", so the length limit still holds after the swap.
    std::filesystem::path path = TRY(browser_socket_path(environment));
    path.replace_filename("ssh.sock");
    return path;
}

}  // namespace tarnwick::system
