#pragma once
// One-shot channel: one value from one sender to one receiver. A sender dropped without sending
// closes it; a send after the receiver is gone hands the value back.

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "runtime/channel_error.hpp"
#include "runtime/event.hpp"
#include "util/result.hpp"

namespace tarnwick::runtime {

namespace detail {

template <class T>
struct OneshotState {
    std::mutex mutex;
    std::optional<T> value;
    bool sender_gone = false;
    bool receiver_gone = false;
    WaitList receiver;
};

}  // namespace detail

template <class T>
class OneshotSender {
public:
    explicit OneshotSender(std::shared_ptr<detail::OneshotState<T>> state) : state_(std::move(state)) {}
    OneshotSender(OneshotSender&& other) noexcept : state_(std::exchange(other.state_, nullptr)) {}
    OneshotSender& operator=(OneshotSender&& other) noexcept
    {
        std::swap(state_, other.state_);
        return *this;
    }
    ~OneshotSender() { release(); }

    // Sends the value; it comes back when the receiver is gone. The sender is used up either way.
    kdbxmill::Result<void, T> send(T value) &&
    {
        {
            const std::lock_guard lock(state_->mutex);
            if (state_->receiver_gone)
                return kdbxmill::fail(std::move(value));
            state_->value.emplace(std::move(value));
        }
        release();
        return {};
    }

    bool is_closed() const
    {
        const std::lock_guard lock(state_->mutex);
        return state_->receiver_gone;
    }

private:
    void release()
    {
        if (!state_)
            return;
        const auto state = std::exchange(state_, nullptr);
        const std::lock_guard lock(state->mutex);
        state->sender_gone = true;
        state->receiver.wake_all();
    }

    std::shared_ptr<detail::OneshotState<T>> state_;
};

template <class T>
class OneshotEvent : public Awaitable<OneshotEvent<T>> {
public:
    explicit OneshotEvent(std::shared_ptr<detail::OneshotState<T>> state) : state_(std::move(state)) {}

    bool poll()
    {
        const std::lock_guard lock(state_->mutex);
        if (state_->value) {
            result_.emplace(std::move(*state_->value));
            state_->value.reset();
            state_->sender_gone = true;
            return true;
        }
        if (state_->sender_gone) {
            result_.emplace(kdbxmill::fail(ChannelClosed{}));
            return true;
        }
        return false;
    }
    bool enlist(detail::WaitEntry& entry)
    {
        const std::lock_guard lock(state_->mutex);
        if (state_->value || state_->sender_gone)
            return false;
        state_->receiver.link(entry);
        return true;
    }
    void delist(detail::WaitEntry& entry)
    {
        const std::lock_guard lock(state_->mutex);
        state_->receiver.unlink(entry);
    }
    kdbxmill::Result<T, ChannelClosed> take() { return std::move(*result_); }

private:
    std::shared_ptr<detail::OneshotState<T>> state_;
    std::optional<kdbxmill::Result<T, ChannelClosed>> result_;
};

template <class T>
class OneshotReceiver {
public:
    explicit OneshotReceiver(std::shared_ptr<detail::OneshotState<T>> state) : state_(std::move(state)) {}
    OneshotReceiver(OneshotReceiver&& other) noexcept : state_(std::exchange(other.state_, nullptr)) {}
    OneshotReceiver& operator=(OneshotReceiver&& other) noexcept
    {
        std::swap(state_, other.state_);
        return *this;
    }
    ~OneshotReceiver()
    {
        if (!state_)
            return;
        std::optional<T> dropped;  // destroyed after the lock is released
        const std::lock_guard lock(state_->mutex);
        state_->receiver_gone = true;
        dropped.swap(state_->value);
    }

    // The value, or ChannelClosed when the sender went without sending. Once taken, a second
    // receive answers ChannelClosed.
    OneshotEvent<T> recv() { return OneshotEvent<T>(state_); }
    kdbxmill::Result<T, ChannelClosed> blocking_recv()
    {
        auto event = recv();
        return detail::block(event);
    }
    // As blocking_recv, but none when the deadline (on the steady clock) comes first.
    std::optional<kdbxmill::Result<T, ChannelClosed>> blocking_recv_until(std::chrono::steady_clock::time_point deadline)
    {
        auto event = recv();
        return detail::block_until(event, deadline);
    }

private:
    std::shared_ptr<detail::OneshotState<T>> state_;
};

template <class T>
std::pair<OneshotSender<T>, OneshotReceiver<T>> oneshot()
{
    auto state = std::make_shared<detail::OneshotState<T>>();
    return {OneshotSender<T>(state), OneshotReceiver<T>(state)};
}

}  // namespace tarnwick::runtime
