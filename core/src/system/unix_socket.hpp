#pragma once
// Unix stream sockets for the application's local services: the socket's folder made private,
// a non-blocking listener, accepted connections and who is at their other end.

#include <sys/types.h>

#include <filesystem>
#include <optional>

#include "system/file.hpp"
#include "util/io_error.hpp"
#include "util/result.hpp"

namespace tarnwick::system {

// The socket's folder exists with mode 0700 (made with its parents when missing) and nothing is
// left at the socket's path. A folder path that names something else than a folder (a symbolic
// link too) fails with "{} is not a directory"; a path without a folder with "the socket has no
// directory".
kdbxmill::Result<void, kdbxmill::IoError> prepare_socket_dir(const std::filesystem::path& socket);

// A listening, non-blocking Unix stream socket bound at the path, with the largest backlog.
kdbxmill::Result<File, kdbxmill::IoError> bind_unix_listener(const std::filesystem::path& path);

// The next connection, non-blocking; none when none waits.
kdbxmill::Result<std::optional<File>, kdbxmill::IoError> accept_connection(const File& listener);

struct PeerCredentials {
    pid_t pid = 0;
    uid_t uid = 0;
    gid_t gid = 0;
};

// SO_PEERCRED of a connected socket; none when the system does not tell.
std::optional<PeerCredentials> peer_credentials(int fd);

}  // namespace tarnwick::system
