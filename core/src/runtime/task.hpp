#pragma once
// Task<T>: the coroutine type of the runtime. A task starts only when it is awaited or spawned,
// runs on the runtime's threads one step at a time, and hands its value (or an exception thrown
// inside it) to whoever awaits it. A task that awaits another runs it at once on the same thread.
// Keep co_await out of the right side of && and || in an if or while condition: g++ 12 runs it
// even when the left side already decided, or traps. Await first, then test the result.

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <utility>

#include "runtime/wait_list.hpp"

namespace tarnwick::runtime {

namespace detail {

// A spawned task as the runtime sees it: the chain of coroutine frames it runs, where it waits and
// how it is woken. Every step of one task runs alone, so the frames need no locks of their own.
class TaskCore : public WakeTarget, public std::enable_shared_from_this<TaskCore> {
public:
    // The innermost frame suspends at `frame`; the answer names this wait for its wakers.
    virtual std::uint64_t park(std::coroutine_handle<> frame) = 0;
    // The wait being set up found its event ready and does not suspend after all.
    virtual void unpark() = 0;
    // Ends the task at its next wait (or at once, when it waits): its frames are destroyed and
    // its handle answers JoinError::Cancelled. Safe from any thread; does nothing once it ended.
    virtual void abort() = 0;
};

struct PromiseBase {
    TaskCore* core = nullptr;
    std::coroutine_handle<> continuation;
    // True while the awaiting frame runs this one inside its own step (see Task's awaiter).
    bool running_inline = false;
    std::exception_ptr error;

    struct FinalAwaiter {
        bool await_ready() noexcept { return false; }
        template <class Promise>
        std::coroutine_handle<> await_suspend(std::coroutine_handle<Promise> frame) noexcept
        {
            PromiseBase& promise = frame.promise();
            if (promise.running_inline || !promise.continuation)
                return std::noop_coroutine();
            return promise.continuation;
        }
        void await_resume() noexcept {}
    };

    std::suspend_always initial_suspend() noexcept { return {}; }
    FinalAwaiter final_suspend() noexcept { return {}; }
    void unhandled_exception() noexcept { error = std::current_exception(); }
};

template <class T>
struct ValuePromise : PromiseBase {
    std::optional<T> value;

    template <class U>
    void return_value(U&& result)
    {
        value.emplace(std::forward<U>(result));
    }
    T take()
    {
        if (error)
            std::rethrow_exception(error);
        return std::move(*value);
    }
};

template <>
struct ValuePromise<void> : PromiseBase {
    void return_void() {}
    void take()
    {
        if (error)
            std::rethrow_exception(error);
    }
};

}  // namespace detail

template <class T = void>
class [[nodiscard]] Task {
public:
    struct promise_type : detail::ValuePromise<T> {
        Task get_return_object() { return Task(std::coroutine_handle<promise_type>::from_promise(*this)); }
    };
    using Handle = std::coroutine_handle<promise_type>;

    Task(Task&& other) noexcept : frame_(std::exchange(other.frame_, {})) {}
    Task& operator=(Task&& other) noexcept
    {
        if (this != &other) {
            destroy();
            frame_ = std::exchange(other.frame_, {});
        }
        return *this;
    }
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task() { destroy(); }

    // The child runs inside the awaiting step. Should it finish without waiting, the parent goes
    // on without being suspended; this keeps loops of quick awaits from growing the stack.
    class Awaiter {
    public:
        explicit Awaiter(Task task) : task_(std::move(task)) {}
        bool await_ready() noexcept { return false; }
        template <class Promise>
        bool await_suspend(std::coroutine_handle<Promise> parent)
        {
            auto& child = task_.frame_.promise();
            child.core = parent.promise().core;
            child.continuation = parent;
            child.running_inline = true;
            task_.frame_.resume();
            if (task_.frame_.done())
                return false;
            child.running_inline = false;
            return true;
        }
        T await_resume() { return task_.frame_.promise().take(); }

    private:
        Task task_;
    };

    Awaiter operator co_await() && { return Awaiter(std::move(*this)); }

    // Gives up ownership of the frame (the runtime takes it when it spawns a root task).
    Handle release() { return std::exchange(frame_, {}); }

private:
    explicit Task(Handle frame) : frame_(frame) {}
    void destroy()
    {
        if (frame_)
            frame_.destroy();
        frame_ = {};
    }

    Handle frame_;
};

}  // namespace tarnwick::runtime
