/*
 * Sets up and serves local stream sockets on top of the system calls. A service first prepares the
 * folder, which also clears the socket's path, then binds the listener, then accepts connections
 * until none waits, and can ask the kernel who is at the other end of each. Interrupted chmod and
 * accept calls are repeated.
 */
#include "system/unix_socket.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "system/path_text.hpp"

namespace tarnwick::system {

using kdbxmill::fail;
using kdbxmill::IoError;
using kdbxmill::Result;

Result<void, IoError> prepare_socket_dir(const std::filesystem::path& socket)
{
    const std::filesystem::path folder = socket.parent_path();
    if (folder.empty())
        return fail(IoError::message_only("the socket has no directory"));
    struct stat status {};
    // lstat does not follow links, so a link to a directory is refused as well. When it fails, as
    // for a missing folder, creation is tried next.
    if (::lstat(folder.c_str(), &status) == 0 && !S_ISDIR(status.st_mode))
        return fail(IoError::message_only(fmt::format("{} is not a directory", path_text(folder))));
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error && error != std::errc::file_exists)
        return fail(IoError::from_errno(error.value()));
    int changed;
    // Creation leaves the mode to the umask, and an existing folder keeps its old one, so 0700 is
    // set in both cases. Parents made on the way are not changed.
    do
        changed = ::chmod(folder.c_str(), 0700);
    while (changed != 0 && errno == EINTR);
    if (changed != 0)
        return fail(IoError::from_errno(errno));
    // A socket file outlives its process, and bind refuses a path that exists. Finding nothing to
    // remove is fine.
    if (::unlink(socket.c_str()) != 0 && errno != ENOENT)
        return fail(IoError::from_errno(errno));
    return {};
}

Result<File, IoError> bind_unix_listener(const std::filesystem::path& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The length must stay below the array size so that a zero byte from the cleared structure
    // still ends the copied path.
    if (path.native().size() >= sizeof address.sun_path)
        return fail(IoError::message_only("path must be shorter than SUN_LEN"));
    std::memcpy(address.sun_path, path.c_str(), path.native().size());
    File listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0), path);
    if (!listener.is_open())
        return fail(IoError::from_errno(errno));
    if (::bind(listener.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener.fd(), SOMAXCONN) != 0)
        return fail(IoError::from_errno(errno));
    return listener;
}

Result<std::optional<File>, IoError> accept_connection(const File& listener)
{
    for (;;) {
        // On Linux an accepted socket does not inherit the listener's non-blocking mode, so the
        // flags are given again.
        const int fd = ::accept4(listener.fd(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0)
            return std::optional<File>(File(fd, listener.path()));
        if (errno == EINTR)
            continue;
        // An empty queue is a normal result, told apart from an error by the empty optional.
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return std::optional<File>();
        return fail(IoError::from_errno(errno));
    }
}

std::optional<PeerCredentials> peer_credentials(int fd)
{
    ucred credentials{};
    socklen_t length = sizeof credentials;
    // The call writes back how much it filled in; anything but the whole structure counts as no
    // answer.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || length != sizeof credentials)
        return std::nullopt;
    return PeerCredentials{credentials.pid, credentials.uid, credentials.gid};
}

}  // namespace tarnwick::system
