#pragma once
// Waiting for a file descriptor (a socket) to become readable or writable: tasks read and write
// non-blocking descriptors and, when the call would block, wait for this event on the runtime's
// descriptor source. Hang-ups and errors count as ready, so the next call reports them.

#include "runtime/event.hpp"
#include "runtime/signal.hpp"

namespace tarnwick::runtime {

enum class Readiness { Read, Write };

class DescriptorSource {
public:
    virtual ~DescriptorSource() = default;
    // Wakes the entry once the descriptor is ready; answers false, registering nothing, when it
    // is ready already (or cannot be watched: then the caller's next call reports why).
    virtual bool enlist(int fd, Readiness readiness, detail::WaitEntry& entry) = 0;
    virtual void delist(detail::WaitEntry& entry) = 0;
};

// Whether the descriptor is ready now, without waiting.
bool descriptor_ready_now(int fd, Readiness readiness);

class DescriptorReadyEvent : public Awaitable<DescriptorReadyEvent> {
public:
    DescriptorReadyEvent(DescriptorSource& source, int fd, Readiness readiness)
        : source_(&source), fd_(fd), readiness_(readiness)
    {
    }

    bool poll() { return descriptor_ready_now(fd_, readiness_); }
    bool enlist(detail::WaitEntry& entry) { return source_->enlist(fd_, readiness_, entry); }
    void delist(detail::WaitEntry& entry) { source_->delist(entry); }
    Signal take() const { return {}; }

private:
    DescriptorSource* source_;
    int fd_;
    Readiness readiness_;
};

inline DescriptorReadyEvent readable(DescriptorSource& source, int fd)
{
    return DescriptorReadyEvent(source, fd, Readiness::Read);
}
inline DescriptorReadyEvent writable(DescriptorSource& source, int fd)
{
    return DescriptorReadyEvent(source, fd, Readiness::Write);
}

}  // namespace tarnwick::runtime
