#pragma once
// The async runtime: a few threads that run tasks, a blocking pool beside them for work that
// waits on files, locks, the network or a person, and the real monotonic timers. Standalone Asio
// carries the threads and timers; it stays inside the runtime's .cpp files.

#include <chrono>
#include <concepts>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>

#include "runtime/descriptor_ready.hpp"
#include "runtime/join_handle.hpp"
#include "runtime/task.hpp"
#include "runtime/timer.hpp"

namespace tarnwick::runtime {

namespace detail {

// The frame the runtime owns for one spawned task: it awaits the task and hands on its end.
struct RootTask {
    struct promise_type : PromiseBase {
        RootTask get_return_object() { return RootTask{std::coroutine_handle<promise_type>::from_promise(*this)}; }
        void return_void() {}
    };
    std::coroutine_handle<promise_type> frame;
};

std::string exception_text(std::exception_ptr error);

template <class T, class Body>
RootTask run_root(Body body, std::shared_ptr<JoinState<T>> state)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await body();
            state->complete({});
        } else {
            state->complete(co_await body());
        }
    } catch (...) {
        state->complete(kdbxmill::fail(JoinError::failed(exception_text(std::current_exception()))));
    }
}

// A job of the blocking pool; `fail` runs instead of `run` when no thread could take it.
struct BlockingJob {
    std::function<void()> run;
    std::function<void(std::string)> fail;
};

template <class F>
struct TaskOf;
template <class T>
struct TaskOf<Task<T>> {
    using Value = T;
};

}  // namespace detail

class Runtime {
public:
    // Starts `threads` runtime threads (at least one).
    explicit Runtime(std::size_t threads = 2);
    // Cancels every task still running, then waits for the blocking jobs to end. Stops the
    // program when called on a runtime thread.
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // Runs a task on the runtime; safe from any thread. After shutdown began, the task never runs
    // and its handle answers cancelled.
    template <class T>
    JoinHandle<T> spawn(Task<T> task)
    {
        struct Body {
            Task<T> task;
            Task<T> operator()() { return std::move(task); }
        };
        return spawn_body<T>(Body{std::move(task)});
    }

    // Runs the task made by `make()`; `make` (a lambda with its captures) stays alive as long as
    // the task, so a capturing lambda coroutine is safe here.
    template <class F>
        requires std::invocable<F&>
    auto spawn(F make)
    {
        using T = typename detail::TaskOf<std::invoke_result_t<F&>>::Value;
        return spawn_body<T>([make = std::move(make)]() mutable { return make(); });
    }

    // Runs `job()` on a thread of the blocking pool, which starts a new thread whenever none is
    // free, so jobs that wait a long time never hold up others. An exception escaping the job
    // ends it with JoinError::Failed.
    template <class F>
        requires std::invocable<F&>
    JoinHandle<std::invoke_result_t<F&>> spawn_blocking(F job)
    {
        using T = std::invoke_result_t<F&>;
        auto state = std::make_shared<detail::JoinState<T>>();
        submit_blocking(detail::BlockingJob{
            [state, job = std::move(job)]() mutable {
                try {
                    if constexpr (std::is_void_v<T>) {
                        job();
                        state->complete({});
                    } else {
                        state->complete(job());
                    }
                } catch (...) {
                    state->complete(kdbxmill::fail(JoinError::failed(detail::exception_text(std::current_exception()))));
                }
            },
            [state](std::string failure) { state->complete(kdbxmill::fail(JoinError::failed(std::move(failure)))); },
        });
        return JoinHandle<T>(std::move(state), nullptr);
    }

    // Runs a task and blocks the calling thread (never a runtime thread) until it ends.
    template <class T>
    JoinResult<T> block_on(Task<T> task)
    {
        return spawn(std::move(task)).join();
    }

    // The real timers on CLOCK_MONOTONIC.
    TimerSource& timers();
    // Readiness of the descriptors (sockets) that tasks read and write without blocking.
    DescriptorSource& descriptors();

    // Blocks until no task step is waiting to run or running and no blocking job is running.
    // Tests that drive a manual timer source call it to let the tasks react before time moves on.
    void wait_idle();

    // How many threads the blocking pool has now.
    std::size_t blocking_threads() const;

    struct Impl;

private:
    template <class T, class Body>
    JoinHandle<T> spawn_body(Body body)
    {
        auto state = std::make_shared<detail::JoinState<T>>();
        detail::RootTask root = detail::run_root<T>(std::move(body), state);
        auto core = start(root.frame, root.frame.promise(),
                          [state] { state->complete(kdbxmill::fail(JoinError::cancelled())); });
        return JoinHandle<T>(std::move(state), std::move(core));
    }

    std::shared_ptr<detail::TaskCore> start(std::coroutine_handle<> root, detail::PromiseBase& promise,
                                            std::function<void()> on_cancel);
    void submit_blocking(detail::BlockingJob job);

    std::shared_ptr<Impl> impl_;
};

}  // namespace tarnwick::runtime
