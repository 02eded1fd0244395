#pragma once
// Multi-producer, single-consumer channels, first in first out. A bounded channel holds at most
// its capacity: its senders wait for room (a task by awaiting, another thread by blocking). An
// unbounded channel never makes a sender wait. Closing: when every sender is gone the receiver
// takes what is left and then learns the channel closed; when the receiver closed or is gone,
// every send fails and hands the value back.

#include <cstddef>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "runtime/channel_error.hpp"
#include "runtime/event.hpp"
#include "util/panic.hpp"
#include "util/result.hpp"

namespace tarnwick::runtime {

namespace detail {

template <class T>
struct ChannelState {
    explicit ChannelState(std::size_t bound) : capacity(bound) {}

    // Under the lock: whether a receive would not wait.
    bool receivable() const { return !queue.empty() || senders == 0 || closed; }

    // Puts the value in when there is room; otherwise hands it back with the reason.
    kdbxmill::Result<void, TrySendError<T>> offer(T value)
    {
        const std::lock_guard lock(mutex);
        if (closed)
            return kdbxmill::fail(TrySendError<T>{TrySendError<T>::Kind::Closed, std::move(value)});
        if (queue.size() >= capacity)
            return kdbxmill::fail(TrySendError<T>{TrySendError<T>::Kind::Full, std::move(value)});
        queue.push_back(std::move(value));
        receiver.wake_all();
        return {};
    }

    std::mutex mutex;
    std::deque<T> queue;
    const std::size_t capacity;
    std::size_t senders = 1;
    bool closed = false;  // the receiver closed or is gone
    WaitList receiver;
    WaitList waiting_senders;
};

template <class T>
class SenderBase {
public:
    explicit SenderBase(std::shared_ptr<ChannelState<T>> state) : state_(std::move(state)) {}
    SenderBase(const SenderBase& other) : state_(other.state_)
    {
        const std::lock_guard lock(state_->mutex);
        ++state_->senders;
    }
    SenderBase(SenderBase&& other) noexcept = default;
    SenderBase& operator=(SenderBase other) noexcept
    {
        std::swap(state_, other.state_);
        return *this;
    }
    ~SenderBase()
    {
        if (!state_)
            return;
        const std::lock_guard lock(state_->mutex);
        if (--state_->senders == 0)
            state_->receiver.wake_all();
    }

    bool is_closed() const
    {
        const std::lock_guard lock(state_->mutex);
        return state_->closed;
    }

protected:
    std::shared_ptr<ChannelState<T>> state_;
};

}  // namespace detail

template <class T>
class SendEvent : public Awaitable<SendEvent<T>> {
public:
    SendEvent(std::shared_ptr<detail::ChannelState<T>> state, T value)
        : state_(std::move(state)), value_(std::move(value))
    {
    }

    bool poll()
    {
        auto sent = state_->offer(std::move(*value_));
        if (sent) {
            result_.emplace();
            return true;
        }
        if (sent.error().kind == TrySendError<T>::Kind::Closed) {
            result_ = kdbxmill::fail(SendError<T>{std::move(sent.error().value)});
            return true;
        }
        value_ = std::move(sent.error().value);
        return false;
    }
    bool enlist(detail::WaitEntry& entry)
    {
        const std::lock_guard lock(state_->mutex);
        if (state_->closed || state_->queue.size() < state_->capacity)
            return false;
        state_->waiting_senders.link(entry);
        return true;
    }
    void delist(detail::WaitEntry& entry)
    {
        const std::lock_guard lock(state_->mutex);
        state_->waiting_senders.unlink(entry);
    }
    kdbxmill::Result<void, SendError<T>> take() { return std::move(*result_); }

private:
    std::shared_ptr<detail::ChannelState<T>> state_;
    std::optional<T> value_;
    std::optional<kdbxmill::Result<void, SendError<T>>> result_;
};

// The sending side of a bounded channel; copies are further producers.
template <class T>
class Sender : public detail::SenderBase<T> {
public:
    using detail::SenderBase<T>::SenderBase;

    // Waits (as an event) until there is room, then sends.
    SendEvent<T> send(T value) { return SendEvent<T>(this->state_, std::move(value)); }
    // Blocks the calling thread, never a runtime thread, until there is room.
    kdbxmill::Result<void, SendError<T>> blocking_send(T value)
    {
        auto event = send(std::move(value));
        return detail::block(event);
    }
    kdbxmill::Result<void, TrySendError<T>> try_send(T value) { return this->state_->offer(std::move(value)); }
};

// The sending side of an unbounded channel; a send never waits.
template <class T>
class UnboundedSender : public detail::SenderBase<T> {
public:
    using detail::SenderBase<T>::SenderBase;

    kdbxmill::Result<void, SendError<T>> send(T value)
    {
        auto sent = this->state_->offer(std::move(value));
        if (!sent)
            return kdbxmill::fail(SendError<T>{std::move(sent.error().value)});
        return {};
    }
};

template <class T>
class RecvEvent : public Awaitable<RecvEvent<T>> {
public:
    explicit RecvEvent(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}

    bool poll()
    {
        auto& s = *state_;
        const std::lock_guard lock(s.mutex);
        if (!s.queue.empty()) {
            result_.emplace(std::move(s.queue.front()));
            s.queue.pop_front();
            s.waiting_senders.wake_all();
            return true;
        }
        if (s.senders == 0 || s.closed) {
            result_.emplace(std::nullopt);
            return true;
        }
        return false;
    }
    bool enlist(detail::WaitEntry& entry)
    {
        const std::lock_guard lock(state_->mutex);
        if (state_->receivable())
            return false;
        state_->receiver.link(entry);
        return true;
    }
    void delist(detail::WaitEntry& entry)
    {
        const std::lock_guard lock(state_->mutex);
        state_->receiver.unlink(entry);
    }
    // The next value, or none once the channel is closed and empty.
    std::optional<T> take() { return std::move(*result_); }

private:
    std::shared_ptr<detail::ChannelState<T>> state_;
    std::optional<std::optional<T>> result_;
};

template <class T>
class Receiver {
public:
    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept
    {
        std::swap(state_, other.state_);
        return *this;
    }
    ~Receiver()
    {
        if (!state_)
            return;
        std::deque<T> dropped;  // destroyed after the lock is released
        const std::lock_guard lock(state_->mutex);
        state_->closed = true;
        dropped.swap(state_->queue);
        state_->waiting_senders.wake_all();
    }

    RecvEvent<T> recv() { return RecvEvent<T>(state_); }
    // Blocks the calling thread, never a runtime thread; none once closed and empty.
    std::optional<T> blocking_recv()
    {
        auto event = recv();
        return detail::block(event);
    }
    kdbxmill::Result<T, TryRecvError> try_recv()
    {
        auto event = recv();
        if (!event.poll())
            return kdbxmill::fail(TryRecvError::Empty);
        auto value = event.take();
        if (!value)
            return kdbxmill::fail(TryRecvError::Closed);
        return std::move(*value);
    }
    // Refuses further sends; what is queued can still be received.
    void close()
    {
        const std::lock_guard lock(state_->mutex);
        state_->closed = true;
        state_->waiting_senders.wake_all();
        state_->receiver.wake_all();
    }

private:
    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> channel(std::size_t capacity)
{
    if (capacity == 0)
        kdbxmill::panic("a bounded channel needs room for one value");
    auto state = std::make_shared<detail::ChannelState<T>>(capacity);
    return {Sender<T>(state), Receiver<T>(state)};
}

template <class T>
std::pair<UnboundedSender<T>, Receiver<T>> unbounded_channel()
{
    auto state = std::make_shared<detail::ChannelState<T>>(std::numeric_limits<std::size_t>::max());
    return {UnboundedSender<T>(state), Receiver<T>(state)};
}

}  // namespace tarnwick::runtime
