/*
 * Lets a task wait for a file descriptor through asio while the descriptor stays its owner's. A
 * zero-timeout poll tells whether it is ready now; if not, enlist arms a one-shot asio wait keyed
 * by the entry's address. Either fire or delist removes that wait, whichever takes the mutex
 * first, and the other then finds nothing to do.
 */
#include <poll.h>

#include "runtime/runtime_impl.hpp"

namespace tarnwick::runtime {

bool descriptor_ready_now(int fd, Readiness readiness)
{
    pollfd watched{fd, static_cast<short>(readiness == Readiness::Read ? POLLIN : POLLOUT), 0};
    int ready;
    do
        ready = ::poll(&watched, 1, 0);
    while (ready < 0 && errno == EINTR);
    // A descriptor poll cannot watch is "ready": the read or write that follows tells the error.
    return ready != 0;
}

namespace detail {

bool DescriptorWaits::enlist(int fd, Readiness readiness, WaitEntry& entry)
{
    if (descriptor_ready_now(fd, readiness))
        return false;
    // Held until the entry is in armed_, so a handler that runs at once on another thread waits in
    // fire and then finds it.
    const std::lock_guard lock(mutex_);
    const std::uint64_t id = ++next_id_;
    auto descriptor = std::make_unique<asio::posix::stream_descriptor>(io_);
    asio::error_code error;
    descriptor->assign(fd, error);
    if (error) {
        descriptor->release();
        return false;
    }
    const auto wait = readiness == Readiness::Read ? asio::posix::descriptor_base::wait_read
                                                   : asio::posix::descriptor_base::wait_write;
    descriptor->async_wait(wait, [this, entry = &entry, id](const asio::error_code& failure) {
        if (failure != asio::error::operation_aborted)
            fire(entry, id);
    });
    armed_.insert_or_assign(&entry, Armed{id, std::move(descriptor)});
    return true;
}

void DescriptorWaits::delist(WaitEntry& entry)
{
    const std::lock_guard lock(mutex_);
    const auto found = armed_.find(&entry);
    if (found == armed_.end())
        return;
    disarm(*found->second.descriptor);
    armed_.erase(found);
}

// The descriptor stays its owner's: the wait lets go of it without closing it.
void DescriptorWaits::disarm(asio::posix::stream_descriptor& descriptor)
{
    asio::error_code ignored;
    descriptor.cancel(ignored);
    descriptor.release();
}

void DescriptorWaits::fire(WaitEntry* entry, std::uint64_t id)
{
    const std::lock_guard lock(mutex_);
    const auto found = armed_.find(entry);
    // A handler already queued when delist ran can come late: armed as id 4, delisted, armed again
    // at the same address as id 5, the late 4 must not wake the new wait.
    if (found == armed_.end() || found->second.id != id)
        return;
    // The entry is still alive here, because its owner's delist needs this mutex first.
    const Waker waker = entry->waker;
    disarm(*found->second.descriptor);
    armed_.erase(found);
    waker.wake();
}

DescriptorWaits::~DescriptorWaits()
{
    const std::lock_guard lock(mutex_);
    for (auto& [entry, armed] : armed_)
        disarm(*armed.descriptor);
    armed_.clear();
}

}  // namespace detail

}  // namespace tarnwick::runtime
