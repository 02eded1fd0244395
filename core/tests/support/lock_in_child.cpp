/*
 * Forks a child that takes the lock and talks to the parent over two pipes. The first carries one
 * byte, 'y' or 'n', that tells whether the lock was taken; the second keeps the child waiting
 * until release() writes to it.
 */
#include "support/lock_in_child.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#include "store/file_lock.hpp"

namespace tarnwick::testing {

LockInChild::LockInChild(const std::filesystem::path& database, const std::function<void()>& while_locked)
{
    int locked[2], release[2];
    if (::pipe(locked) != 0 || ::pipe(release) != 0)
        throw std::runtime_error("pipe");
    child_ = ::fork();
    if (child_ == -1)
        throw std::runtime_error("fork");
    if (child_ == 0) {
        ::close(locked[0]);
        ::close(release[1]);
        const auto lock = store::lock_database(database);
        if (lock && while_locked)
            while_locked();
        // The child waits for release after an 'n' as well, so it has to be reaped in both cases.
        char byte = lock ? 'y' : 'n';
        (void)::write(locked[1], &byte, 1);
        (void)::read(release[0], &byte, 1);
        ::_exit(0);
    }
    ::close(locked[1]);
    ::close(release[0]);
    char byte = 0;
    // Blocks until the child has answered. The parent closed its own write end first, so a child
    // that dies early gives end of file and held_ is false.
    held_ = ::read(locked[0], &byte, 1) == 1 && byte == 'y';
    ::close(locked[0]);
    release_fd_ = release[1];
}

void LockInChild::release()
{
    if (child_ == -1)
        return;
    (void)::write(release_fd_, "x", 1);
    ::close(release_fd_);
    // Waits for the child's end, so it is no longer running when release() returns.
    int status = 0;
    ::waitpid(child_, &status, 0);
    child_ = -1;
    release_fd_ = -1;
}

}  // namespace tarnwick::testing
