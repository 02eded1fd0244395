#pragma once
// A cell holding one current value, written by one writer and read by any number of readers.
// Every write replaces the value, advances the version and wakes every reader waiting for a
// change, also when the new value equals the old one (a re-published status redraws the tray).

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <utility>

#include "runtime/channel_error.hpp"
#include "runtime/event.hpp"
#include "util/result.hpp"

namespace tarnwick::runtime {

namespace detail {

template <class T>
struct CellState {
    explicit CellState(T initial) : value(std::move(initial)) {}

    mutable std::shared_mutex lock;
    T value;
    std::uint64_t version = 0;
    bool writer_gone = false;
    WaitList readers;
};

}  // namespace detail

template <class T>
class StatusReader;

template <class T>
class ChangedEvent : public Awaitable<ChangedEvent<T>> {
public:
    explicit ChangedEvent(StatusReader<T>& reader) : reader_(&reader) {}

    bool poll();
    bool enlist(detail::WaitEntry& entry);
    void delist(detail::WaitEntry& entry);
    // Done when a write came since this reader last saw a change; ChannelClosed when the writer
    // is gone and no write is unseen.
    kdbxmill::Result<void, ChannelClosed> take() { return *result_; }

private:
    StatusReader<T>* reader_;
    std::optional<kdbxmill::Result<void, ChannelClosed>> result_;
};

template <class T>
class StatusReader {
public:
    StatusReader(std::shared_ptr<detail::CellState<T>> state, std::uint64_t seen)
        : state_(std::move(state)), seen_(seen)
    {
    }

    // A copy of the current value, taken under the read lock.
    T get() const
    {
        const std::shared_lock lock(state_->lock);
        return state_->value;
    }
    std::uint64_t version() const
    {
        const std::shared_lock lock(state_->lock);
        return state_->version;
    }
    // Waits for a write this reader has not seen yet, and marks it seen.
    ChangedEvent<T> changed() { return ChangedEvent<T>(*this); }

private:
    friend class ChangedEvent<T>;
    std::shared_ptr<detail::CellState<T>> state_;
    std::uint64_t seen_;
};

template <class T>
bool ChangedEvent<T>::poll()
{
    auto& state = *reader_->state_;
    const std::shared_lock lock(state.lock);
    if (state.version != reader_->seen_) {
        reader_->seen_ = state.version;
        result_.emplace();
        return true;
    }
    if (state.writer_gone) {
        result_.emplace(kdbxmill::fail(ChannelClosed{}));
        return true;
    }
    return false;
}

template <class T>
bool ChangedEvent<T>::enlist(detail::WaitEntry& entry)
{
    auto& state = *reader_->state_;
    const std::unique_lock lock(state.lock);
    if (state.version != reader_->seen_ || state.writer_gone)
        return false;
    state.readers.link(entry);
    return true;
}

template <class T>
void ChangedEvent<T>::delist(detail::WaitEntry& entry)
{
    auto& state = *reader_->state_;
    const std::unique_lock lock(state.lock);
    state.readers.unlink(entry);
}

template <class T>
class StatusWriter {
public:
    explicit StatusWriter(std::shared_ptr<detail::CellState<T>> state) : state_(std::move(state)) {}
    StatusWriter(StatusWriter&& other) noexcept : state_(std::exchange(other.state_, nullptr)) {}
    StatusWriter& operator=(StatusWriter&& other) noexcept
    {
        std::swap(state_, other.state_);
        return *this;
    }
    ~StatusWriter()
    {
        if (!state_)
            return;
        const std::unique_lock lock(state_->lock);
        state_->writer_gone = true;
        state_->readers.wake_all();
    }

    // Replaces the value; never fails, with or without readers.
    void publish(T value)
    {
        // The old value ends up in the parameter, destroyed after the lock is released.
        const std::unique_lock lock(state_->lock);
        std::swap(state_->value, value);
        ++state_->version;
        state_->readers.wake_all();
    }

    T get() const
    {
        const std::shared_lock lock(state_->lock);
        return state_->value;
    }
    StatusReader<T> subscribe() const
    {
        const std::shared_lock lock(state_->lock);
        return StatusReader<T>(state_, state_->version);
    }

private:
    std::shared_ptr<detail::CellState<T>> state_;
};

template <class T>
std::pair<StatusWriter<T>, StatusReader<T>> status_cell(T initial)
{
    auto state = std::make_shared<detail::CellState<T>>(std::move(initial));
    return {StatusWriter<T>(state), StatusReader<T>(state, 0)};
}

}  // namespace tarnwick::runtime
