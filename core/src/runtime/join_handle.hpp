#pragma once
// The handle of a spawned task or blocking job: its result can be awaited by a task, joined by a
// thread outside the runtime (with a deadline), or left alone; dropping the handle lets the work
// go on. Only a task can be aborted; a blocking job runs to its end.

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "runtime/event.hpp"
#include "util/panic.hpp"
#include "util/result.hpp"

namespace tarnwick::runtime {

// Why a task gave no value.
struct JoinError {
    enum class Kind { Cancelled, Failed };
    Kind kind = Kind::Failed;
    std::string text;  // for Failed: what the exception that ended it said

    static JoinError cancelled() { return JoinError{Kind::Cancelled, {}}; }
    static JoinError failed(std::string text) { return JoinError{Kind::Failed, std::move(text)}; }
    // "the task was cancelled", or the failure's own text.
    std::string message() const;
};

template <class T>
using JoinResult = kdbxmill::Result<T, JoinError>;

namespace detail {

template <class T>
class JoinState {
public:
    // The first result counts; later ones (a cancel racing the end) are dropped.
    void complete(JoinResult<T> result)
    {
        const std::lock_guard lock(mutex_);
        if (finished_)
            return;
        result_.emplace(std::move(result));
        finished_ = true;
        waiters_.wake_all();
    }

    bool finished() const
    {
        const std::lock_guard lock(mutex_);
        return finished_;
    }

    std::optional<JoinResult<T>> try_take()
    {
        const std::lock_guard lock(mutex_);
        if (!finished_)
            return std::nullopt;
        if (!result_)
            kdbxmill::panic("a task's result was taken twice");
        return std::exchange(result_, std::nullopt);
    }

    bool enlist(WaitEntry& entry)
    {
        const std::lock_guard lock(mutex_);
        if (finished_)
            return false;
        waiters_.link(entry);
        return true;
    }

    void delist(WaitEntry& entry)
    {
        const std::lock_guard lock(mutex_);
        waiters_.unlink(entry);
    }

private:
    mutable std::mutex mutex_;
    bool finished_ = false;
    std::optional<JoinResult<T>> result_;
    WaitList waiters_;
};

}  // namespace detail

template <class T>
class JoinEvent : public Awaitable<JoinEvent<T>> {
public:
    explicit JoinEvent(std::shared_ptr<detail::JoinState<T>> state) : state_(std::move(state)) {}

    bool poll()
    {
        result_ = state_->try_take();
        return result_.has_value();
    }
    bool enlist(detail::WaitEntry& entry) { return state_->enlist(entry); }
    void delist(detail::WaitEntry& entry) { state_->delist(entry); }
    JoinResult<T> take() { return std::move(*result_); }

private:
    std::shared_ptr<detail::JoinState<T>> state_;
    std::optional<JoinResult<T>> result_;
};

template <class T>
class JoinHandle {
public:
    JoinHandle(std::shared_ptr<detail::JoinState<T>> state, std::shared_ptr<detail::TaskCore> task)
        : state_(std::move(state)), task_(std::move(task))
    {
    }

    // The end of the work, as an event (`co_await handle.joined()`, or a source of select). The
    // result can be taken once.
    JoinEvent<T> joined() const { return JoinEvent<T>(state_); }
    auto operator co_await() const { return joined().operator co_await(); }

    // Blocks the calling thread (never a runtime thread) until the work ended.
    JoinResult<T> join() const
    {
        auto event = joined();
        return detail::block(event);
    }

    // As join, but gives up at the deadline (none then; the work goes on and can be joined later).
    std::optional<JoinResult<T>> join_until(std::chrono::steady_clock::time_point deadline) const
    {
        auto event = joined();
        return detail::block_until(event, deadline);
    }

    bool is_finished() const { return state_->finished(); }

    // Cancels a task at its next wait; nothing for a blocking job or work that already ended.
    void abort() const
    {
        if (task_)
            task_->abort();
    }

private:
    std::shared_ptr<detail::JoinState<T>> state_;
    std::shared_ptr<detail::TaskCore> task_;
};

}  // namespace tarnwick::runtime
