/*
 * Joins a pair of descriptors to a Unix socket with two blocking loops, one for each direction,
 * each on its own thread and with its own descriptor of the same connection. The folder is checked
 * before connecting, and nothing is read from the input until both descriptors exist. The loop
 * towards the output sets the exit code; the other one is never waited for.
 */
#include "browser/relay.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>

#include "browser/socket_folder.hpp"

namespace tarnwick::browser {
namespace {

constexpr std::size_t relay_buffer = 8192;

int connect_to(const std::filesystem::path& socket)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Equality is refused as well, since the path needs a closing NUL, which the zeroed structure
    // supplies: where sun_path has 108 bytes, a path of 107 is the longest that fits.
    if (socket.native().size() >= sizeof address.sun_path)
        return -1;
    std::memcpy(address.sun_path, socket.c_str(), socket.native().size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool send_all(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        // May take fewer bytes than asked, so the loop moves on by what was sent. A closed peer
        // shows as an error here, not as a signal.
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

bool write_all(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// The browser's bytes to the application; at their end, the socket is half-closed.
void relay_input_to_socket(int input, int socket)
{
    char buffer[relay_buffer];
    while (true) {
        const ssize_t n = ::read(input, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || !send_all(socket, buffer, static_cast<std::size_t>(n)))
            break;
    }
    (void)::shutdown(socket, SHUT_WR);
    ::close(socket);
}

// The application's bytes to the browser, until the application closes the connection (true)
// or an error on either side (false).
bool relay_socket_to_output(int socket, int output)
{
    char buffer[relay_buffer];
    bool ended = false;
    while (true) {
        const ssize_t n = ::recv(socket, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // Zero bytes means the peer closed in an orderly way; a negative count is an error and
            // leaves this false.
            ended = n == 0;
            break;
        }
        if (!write_all(output, buffer, static_cast<std::size_t>(n)))
            break;
    }
    ::close(socket);
    return ended;
}

}  // namespace

int run_relay(const std::filesystem::path& socket, int input, int output)
{
    // A browser gone from the output is a failed write, not the end of the process.
    ::signal(SIGPIPE, SIG_IGN);
    if (!check_socket_folder(socket))
        return 1;
    const int connection = connect_to(socket);
    if (connection < 0)
        return 1;
    // Each loop closes its descriptor when it finishes. With a shared one, the first to finish
    // would close it under the other, and the number could be given to another file. The
    // half-close still reaches the peer, because shutdown acts on the connection and not on one
    // descriptor.
    const int writer_end = ::fcntl(connection, F_DUPFD_CLOEXEC, 0);
    if (writer_end < 0) {
        ::close(connection);
        return 1;
    }
    // Detached because it may sit in a read of the input that never returns. It gets plain
    // integers by value, so it uses nothing of this function's frame after the return.
    std::thread(relay_input_to_socket, input, writer_end).detach();
    bool ended = false;
    std::thread reader([&] { ended = relay_socket_to_output(connection, output); });
    // The join has to come before `ended` is read, as the thread writes it through a reference.
    reader.join();
    return ended ? 0 : 1;
}

}  // namespace tarnwick::browser
