/*
 * Moves whole buffers through a pipe under one deadline for the entire transfer, not one for each
 * read or write. write_all tries the write first and polls only when the pipe is full, while
 * read_all polls before each read. Both go through wait_for, which measures the time left anew on
 * each round.
 */
#include "clipboard/wayland/pipe_io.hpp"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

namespace tarnwick::app::wayland {

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds left until the deadline, for poll; 0 once it has passed.
int remaining_ms(Clock::time_point deadline)
{
    // Rounded down: with 0.7 ms left this is 0, and poll only looks without waiting.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

bool wait_for(int fd, short events, Clock::time_point deadline)
{
    for (;;) {
        pollfd entry{fd, events, 0};
        int ready = ::poll(&entry, 1, remaining_ms(deadline));
        // Also true for a hang-up or error on the descriptor; the read or write that follows
        // reports which it is.
        if (ready > 0)
            return true;
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

// SIGPIPE held back on this thread while a write may raise it: a write into a closed pipe then
// fails with EPIPE, and the signal it left pending is taken away again, unless one was pending
// before, which is left for its owner.
class SigpipeGuard {
public:
    SigpipeGuard()
    {
        sigemptyset(&pipe_set_);
        sigaddset(&pipe_set_, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        // Must be asked before any write, or a signal from our own write could not be told from an
        // earlier one.
        was_pending_ = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipe_set_, &old_mask_);
    }
    ~SigpipeGuard()
    {
        if (raised_ && !was_pending_) {
            timespec zero{0, 0};
            // The zero timeout takes the pending signal without waiting. This has to come before
            // the old mask is restored, which would otherwise deliver the signal.
            while (sigtimedwait(&pipe_set_, nullptr, &zero) == -1 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
    }
    void raised() { raised_ = true; }

private:
    sigset_t pipe_set_;
    sigset_t old_mask_;
    bool was_pending_ = false;
    bool raised_ = false;
};

}  // namespace

bool write_all(int fd, std::span<const std::uint8_t> bytes, std::chrono::milliseconds timeout)
{
    // A blocking write to a full pipe would not return to check the deadline. The flag is left set
    // afterwards.
    int flags = ::fcntl(fd, F_GETFL);
    if (flags == -1 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == -1)
        return false;
    Clock::time_point deadline = Clock::now() + timeout;
    SigpipeGuard guard;
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n == -1 && errno == EINTR)
            continue;
        if (n == -1 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!wait_for(fd, POLLOUT, deadline))
                return false;
            continue;
        }
        if (n == -1 && errno == EPIPE)
            guard.raised();
        return false;
    }
    return true;
}

std::optional<kdbxmill::SecretBytes> read_all(int fd, std::chrono::milliseconds timeout, std::size_t limit)
{
    Clock::time_point deadline = Clock::now() + timeout;
    kdbxmill::SecretBytes out = kdbxmill::SecretBytes::with_capacity(256);
    for (;;) {
        if (!wait_for(fd, POLLIN, deadline))
            return std::nullopt;
        // Capacity doubles from 256 as needed, so the span given to read is never empty; an empty
        // one would make read return 0, which looks like the end.
        if (out.spare().empty())
            out.reserve(out.capacity() * 2);
        std::span<std::uint8_t> room = out.spare();
        ssize_t n = ::read(fd, room.data(), room.size());
        if (n == 0)
            return out;
        if (n == -1) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return std::nullopt;
        }
        out.commit(static_cast<std::size_t>(n));
        // Exactly `limit` bytes still pass; one more gives none, and what was read is dropped.
        if (out.size() > limit)
            return std::nullopt;
    }
}

}  // namespace tarnwick::app::wayland
