#include "support/loopback.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

namespace tarnwick::testing {

namespace {

sockaddr_in ipv4_loopback(std::uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Port and address go in network byte order; port 0 asks bind to pick a free one.
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

bool free_on_ipv6(std::uint16_t port)
{
    const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return true;  // no IPv6 here: nothing can hold the port there
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_port = htons(port);
    address.sin6_addr = in6addr_loopback;
    // Binding without listening is enough to learn whether the port is taken, and the close gives
    // it back.
    const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return free;
}

}  // namespace

std::uint16_t free_loopback_port()
{
    // A port held on ::1 is passed over and the kernel asked again, at most 50 times.
    for (int attempt = 0; attempt < 50; ++attempt) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        auto address = ipv4_loopback(0);
        socklen_t length = sizeof address;
        // getsockname replaces the 0 in `address` with the port the kernel chose.
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("cannot find a free loopback port");
        ::close(fd);
        const std::uint16_t port = ntohs(address.sin_port);
        if (free_on_ipv6(port))
            return port;
    }
    throw std::runtime_error("cannot find a loopback port free on both 127.0.0.1 and ::1");
}

bool wait_until_listening(std::uint16_t port, const std::function<bool()>& alive,
                          std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        // Asked before each try, so a server that has died ends the wait at once and not at the
        // timeout.
        if (!alive())
            return false;
        // Each try takes a new socket, since one whose connect failed cannot be relied on for
        // another.
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const auto address = ipv4_loopback(port);
        const bool connected =
            fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        if (fd >= 0)
            ::close(fd);
        if (connected)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

}  // namespace tarnwick::testing
