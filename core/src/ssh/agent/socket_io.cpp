/*
 * Moves an exact number of bytes over a descriptor, suspending the task whenever the descriptor is
 * not ready. Both loops count what has been transferred and continue from there after a short
 * transfer or an interrupted call. The spans refer to the caller's memory, which must outlive the
 * task; an empty span succeeds without any system call.
 */
#include "ssh/agent/socket_io.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace tarnwick::ssh {

runtime::Task<bool> read_exact(runtime::DescriptorSource& descriptors, int fd, std::span<std::uint8_t> out)
{
    std::size_t got = 0;
    while (got < out.size()) {
        const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
            continue;
        }
        // The stream ended before the buffer was full; bytes already read stay in it.
        if (n == 0)
            co_return false;
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            co_return false;
        co_await runtime::readable(descriptors, fd);
    }
    co_return true;
}

runtime::Task<bool> write_all(runtime::DescriptorSource& descriptors, int fd, std::span<const std::uint8_t> bytes)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n == 0)
            co_return false;
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            co_return false;
        co_await runtime::writable(descriptors, fd);
    }
    co_return true;
}

}  // namespace tarnwick::ssh
