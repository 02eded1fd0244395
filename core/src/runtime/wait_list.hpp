#pragma once
// How a waiting task or thread is found again: every source of events (a channel, a timer, a
// finished task) keeps a list of the parties that wait for it and wakes them when its state moves.
// A woken party always checks the source again, so a wake that turns out to be early is harmless.

#include <cstdint>
#include <memory>

namespace tarnwick::runtime::detail {

// A task or a blocked thread. `generation` names one wait of it: a wake for an older wait is
// ignored, so a source that fires after the waiter moved on cannot resume it in the wrong place.
class WakeTarget {
public:
    virtual ~WakeTarget() = default;
    virtual void wake(std::uint64_t generation) = 0;
};

struct Waker {
    std::shared_ptr<WakeTarget> target;
    std::uint64_t generation = 0;

    void wake() const
    {
        if (target)
            target->wake(generation);
    }
};

// One registration of a waiter with one source. It lives in the waiter's frame (or stack) and is
// linked into the source's WaitList under the source's lock; the waiter unlinks it before it dies.
struct WaitEntry {
    Waker waker;
    WaitEntry* prev = nullptr;
    WaitEntry* next = nullptr;
    const void* list = nullptr;  // the WaitList holding the entry, or none
};

// An intrusive list of entries; its owner's lock guards it and every entry linked into it.
class WaitList {
public:
    WaitList() = default;
    WaitList(const WaitList&) = delete;
    WaitList& operator=(const WaitList&) = delete;

    void link(WaitEntry& entry)
    {
        entry.list = this;
        entry.prev = tail_;
        entry.next = nullptr;
        if (tail_)
            tail_->next = &entry;
        else
            head_ = &entry;
        tail_ = &entry;
    }

    // Does nothing when the entry is not in this list (a wake already took it out).
    void unlink(WaitEntry& entry)
    {
        if (entry.list != this)
            return;
        if (entry.prev)
            entry.prev->next = entry.next;
        else
            head_ = entry.next;
        if (entry.next)
            entry.next->prev = entry.prev;
        else
            tail_ = entry.prev;
        entry.prev = entry.next = nullptr;
        entry.list = nullptr;
    }

    // Takes every entry out and wakes it. Waking only posts the waiter's next step, so this is
    // safe under the owner's lock.
    void wake_all()
    {
        while (head_) {
            WaitEntry& entry = *head_;
            unlink(entry);
            entry.waker.wake();
        }
    }

    bool empty() const { return head_ == nullptr; }

private:
    WaitEntry* head_ = nullptr;
    WaitEntry* tail_ = nullptr;
};

}  // namespace tarnwick::runtime::detail
