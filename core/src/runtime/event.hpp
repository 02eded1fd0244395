#pragma once
// Events: everything a task can wait for (a message, a free slot, a timer, a finished task) is an
// event object with four operations, so one wait loop serves `co_await`, `select` and the
// blocking calls of threads outside the runtime:
//   poll()        takes the event when it is ready (the message is removed, the tick counted)
//                 and answers whether it did;
//   enlist(entry) under the source's lock, links the entry unless the event is ready already,
//                 and answers whether it linked it;
//   delist(entry) unlinks the entry if it is still linked;
//   take()        the result, after poll() answered true.

#include <array>
#include <chrono>
#include <concepts>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>

#include "runtime/task.hpp"
#include "runtime/wait_list.hpp"

namespace tarnwick::runtime {

namespace detail {

template <class E>
concept Event = requires(E& event, WaitEntry& entry) {
    { event.poll() } -> std::same_as<bool>;
    { event.enlist(entry) } -> std::same_as<bool>;
    event.delist(entry);
    event.take();
};

template <class E>
using EventResult = decltype(std::declval<E&>().take());

// An event seen without its type, for waits on several at once.
struct Parkable {
    void* event;
    bool (*enlist)(void*, WaitEntry&);
    void (*delist)(void*, WaitEntry&);
};

template <Event E>
Parkable parkable(E& event)
{
    return Parkable{
        &event,
        [](void* e, WaitEntry& entry) { return static_cast<E*>(e)->enlist(entry); },
        [](void* e, WaitEntry& entry) { static_cast<E*>(e)->delist(entry); },
    };
}

// Suspends the task until one of the events wakes it. The entries live in the awaiter, so a task
// destroyed while it waits (aborted) unlinks them on the way out.
template <std::size_t N>
class Park {
public:
    explicit Park(std::array<Parkable, N> events) : events_(events) {}
    Park(const Park&) = delete;
    Park& operator=(const Park&) = delete;
    ~Park() { delist_all(); }

    bool await_ready() noexcept { return false; }

    template <class Promise>
    bool await_suspend(std::coroutine_handle<Promise> frame)
    {
        TaskCore& core = *frame.promise().core;
        const Waker waker{core.shared_from_this(), core.park(frame)};
        for (std::size_t i = 0; i < N; ++i) {
            entries_[i].waker = waker;
            if (!events_[i].enlist(events_[i].event, entries_[i])) {
                delist_all();
                core.unpark();
                return false;
            }
        }
        return true;
    }

    void await_resume() { delist_all(); }

private:
    void delist_all()
    {
        for (std::size_t i = 0; i < N; ++i)
            events_[i].delist(events_[i].event, entries_[i]);
    }

    std::array<Parkable, N> events_;
    std::array<WaitEntry, N> entries_;
};

template <Event E>
Task<EventResult<E>> wait(E event)
{
    for (;;) {
        if (event.poll())
            co_return event.take();
        co_await Park<1>({parkable(event)});
    }
}

// A thread outside the runtime that blocks until an event source wakes it.
class ThreadParker final : public WakeTarget {
public:
    // Starts a new wait and names it.
    std::uint64_t prepare();
    void wake(std::uint64_t generation) override;
    // Blocks until the current wait is woken or the deadline passes; false on the deadline.
    bool block(std::optional<std::chrono::steady_clock::time_point> deadline);

private:
    std::mutex mutex_;
    std::condition_variable woken_;
    std::uint64_t generation_ = 0;
    bool is_woken_ = false;
};

// Stops the program when called on one of the runtime's threads: blocking there would stall
// every task that shares the thread.
void forbid_blocking_on_runtime_thread();
bool on_runtime_thread();

// Waits on the calling thread, outside the runtime, until the event is ready or the deadline
// (on the steady clock) passes; none on the deadline.
template <Event E>
std::optional<EventResult<E>> block_until(E& event, std::optional<std::chrono::steady_clock::time_point> deadline)
{
    forbid_blocking_on_runtime_thread();
    const auto parker = std::make_shared<ThreadParker>();
    for (;;) {
        if (event.poll())
            return event.take();
        WaitEntry entry;
        entry.waker = Waker{parker, parker->prepare()};
        if (!event.enlist(entry))
            continue;
        const bool woken = parker->block(deadline);
        event.delist(entry);
        if (!woken)
            return event.poll() ? std::optional(event.take()) : std::nullopt;
    }
}

template <Event E>
EventResult<E> block(E& event)
{
    return *block_until(event, std::nullopt);
}

}  // namespace detail

// The base of the event types: `co_await event` waits for it inside a task.
template <class Derived>
class Awaitable {
public:
    auto operator co_await() && { return detail::wait(std::move(static_cast<Derived&>(*this))).operator co_await(); }
};

}  // namespace tarnwick::runtime
