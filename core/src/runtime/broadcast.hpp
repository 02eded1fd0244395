#pragma once
// Broadcast channel: every receiver sees every value sent after it subscribed. The channel keeps
// only the last `capacity` values; a receiver that fell further behind is told how many it
// missed, then goes on with the oldest value kept. When every sender is gone, or one closed the
// channel, receivers take what is left and then learn the channel closed.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "runtime/event.hpp"
#include "util/panic.hpp"
#include "util/result.hpp"

namespace tarnwick::runtime {

struct BroadcastError {
    enum class Kind { Empty, Lagged, Closed };
    Kind kind;
    std::uint64_t missed = 0;  // for Lagged: how many values passed this receiver by

    // "the receiver missed 3 values", "the channel is closed", "the channel is empty".
    std::string message() const;
};

namespace detail {

template <class T>
struct BroadcastState {
    explicit BroadcastState(std::size_t bound) : capacity(bound) {}

    std::mutex mutex;
    const std::size_t capacity;
    std::deque<T> kept;         // the last values, oldest first
    std::uint64_t next_seq = 0;  // sequence number of the next value sent
    std::size_t senders = 1;
    std::size_t receivers = 0;
    bool closed = false;
    WaitList waiting;

    std::uint64_t oldest_kept() const { return next_seq - kept.size(); }

    // Under the lock: the next value for a receiver at `cursor`, moving the cursor on.
    std::optional<kdbxmill::Result<T, BroadcastError>> next_for(std::uint64_t& cursor)
    {
        if (cursor < oldest_kept()) {
            const std::uint64_t missed = oldest_kept() - cursor;
            cursor = oldest_kept();
            return kdbxmill::fail(BroadcastError{BroadcastError::Kind::Lagged, missed});
        }
        if (cursor < next_seq)
            return kept[static_cast<std::size_t>(cursor++ - oldest_kept())];
        if (closed || senders == 0)
            return kdbxmill::fail(BroadcastError{BroadcastError::Kind::Closed});
        return std::nullopt;
    }
};

}  // namespace detail

template <class T>
class BroadcastReceiver;

template <class T>
class BroadcastRecvEvent : public Awaitable<BroadcastRecvEvent<T>> {
public:
    explicit BroadcastRecvEvent(BroadcastReceiver<T>& receiver) : receiver_(&receiver) {}

    bool poll();
    bool enlist(detail::WaitEntry& entry);
    void delist(detail::WaitEntry& entry);
    // The next value, or Lagged (then the next receive gives the oldest value kept) or Closed.
    kdbxmill::Result<T, BroadcastError> take() { return std::move(*result_); }

private:
    BroadcastReceiver<T>* receiver_;
    std::optional<kdbxmill::Result<T, BroadcastError>> result_;
};

template <class T>
class BroadcastReceiver {
public:
    BroadcastReceiver(std::shared_ptr<detail::BroadcastState<T>> state, std::uint64_t cursor)
        : state_(std::move(state)), cursor_(cursor)
    {
    }
    BroadcastReceiver(BroadcastReceiver&& other) noexcept
        : state_(std::exchange(other.state_, nullptr)), cursor_(other.cursor_)
    {
    }
    BroadcastReceiver& operator=(BroadcastReceiver&& other) noexcept
    {
        std::swap(state_, other.state_);
        std::swap(cursor_, other.cursor_);
        return *this;
    }
    ~BroadcastReceiver()
    {
        if (!state_)
            return;
        const std::lock_guard lock(state_->mutex);
        --state_->receivers;
    }

    BroadcastRecvEvent<T> recv() { return BroadcastRecvEvent<T>(*this); }
    kdbxmill::Result<T, BroadcastError> try_recv()
    {
        const std::lock_guard lock(state_->mutex);
        auto next = state_->next_for(cursor_);
        if (!next)
            return kdbxmill::fail(BroadcastError{BroadcastError::Kind::Empty});
        return std::move(*next);
    }

private:
    friend class BroadcastRecvEvent<T>;
    std::shared_ptr<detail::BroadcastState<T>> state_;
    std::uint64_t cursor_;
};

template <class T>
bool BroadcastRecvEvent<T>::poll()
{
    auto& state = *receiver_->state_;
    const std::lock_guard lock(state.mutex);
    result_ = state.next_for(receiver_->cursor_);
    return result_.has_value();
}

template <class T>
bool BroadcastRecvEvent<T>::enlist(detail::WaitEntry& entry)
{
    auto& state = *receiver_->state_;
    const std::lock_guard lock(state.mutex);
    if (receiver_->cursor_ < state.next_seq || state.closed || state.senders == 0)
        return false;
    state.waiting.link(entry);
    return true;
}

template <class T>
void BroadcastRecvEvent<T>::delist(detail::WaitEntry& entry)
{
    auto& state = *receiver_->state_;
    const std::lock_guard lock(state.mutex);
    state.waiting.unlink(entry);
}

template <class T>
class BroadcastSender {
public:
    explicit BroadcastSender(std::shared_ptr<detail::BroadcastState<T>> state) : state_(std::move(state)) {}
    BroadcastSender(const BroadcastSender& other) : state_(other.state_)
    {
        const std::lock_guard lock(state_->mutex);
        ++state_->senders;
    }
    BroadcastSender(BroadcastSender&& other) noexcept : state_(std::exchange(other.state_, nullptr)) {}
    BroadcastSender& operator=(BroadcastSender other) noexcept
    {
        std::swap(state_, other.state_);
        return *this;
    }
    ~BroadcastSender()
    {
        if (!state_)
            return;
        const std::lock_guard lock(state_->mutex);
        if (--state_->senders == 0)
            state_->waiting.wake_all();
    }

    // Sends to every receiver; answers how many there are. With none the value is dropped; after
    // close it is dropped too.
    std::size_t send(T value)
    {
        const std::lock_guard lock(state_->mutex);
        if (state_->receivers == 0 || state_->closed)
            return 0;
        state_->kept.push_back(std::move(value));
        if (state_->kept.size() > state_->capacity)
            state_->kept.pop_front();
        ++state_->next_seq;
        state_->waiting.wake_all();
        return state_->receivers;
    }

    // A receiver of the values sent from now on.
    BroadcastReceiver<T> subscribe() const
    {
        const std::lock_guard lock(state_->mutex);
        ++state_->receivers;
        return BroadcastReceiver<T>(state_, state_->next_seq);
    }

    // Closes the channel for every sender at once.
    void close()
    {
        const std::lock_guard lock(state_->mutex);
        state_->closed = true;
        state_->waiting.wake_all();
    }

private:
    std::shared_ptr<detail::BroadcastState<T>> state_;
};

// A broadcast channel that keeps `capacity` values, with its first receiver.
template <class T>
std::pair<BroadcastSender<T>, BroadcastReceiver<T>> broadcast(std::size_t capacity)
{
    if (capacity == 0)
        kdbxmill::panic("a broadcast channel needs room for one value");
    auto state = std::make_shared<detail::BroadcastState<T>>(capacity);
    BroadcastSender<T> sender(state);
    auto receiver = sender.subscribe();
    return {std::move(sender), std::move(receiver)};
}

}  // namespace tarnwick::runtime
