#include "app/executor.hpp"

#include <cstdio>

#include <fmt/format.h>

#include "runtime/runtime.hpp"

namespace tarnwick::app {

void RuntimeExecutor::spawn(std::function<void()> task)
{
    // The handle is dropped: the task runs on its own and answers its request itself.
    (void)runtime_.spawn([task = std::move(task)]() -> runtime::Task<void> {
        task();
        co_return;
    });
}

// The job goes to the pool from the calling task itself, and `then` comes back as a task of its
// own once the job is done. No task sits waiting for the job in between: that task would cost a
// start on another runtime thread and a wake after the job, two hand-offs between threads on
// every call.
void RuntimeExecutor::run_blocking(std::function<void()> job, std::function<void()> then)
{
    const auto did_not_run = [](const std::string& why) {
        // Only an exception escaping a body or a pool that cannot start a thread gets here; the
        // body's own errors are values. The request stays unanswered then.
        fmt::print(stderr, "a command's work did not run: {}\n", why);
    };
    auto handle = runtime_.spawn_blocking(
        [this, did_not_run, job = std::move(job), then = std::move(then)]() mutable {
            try {
                job();
            } catch (...) {
                did_not_run(runtime::detail::exception_text(std::current_exception()));
                return;
            }
            spawn(std::move(then));
        });
    // A pool that could not take the job has ended it already, before spawn_blocking returned.
    auto ended = handle.joined();
    if (ended.poll())
        if (auto result = ended.take(); !result)
            did_not_run(result.error().message());
}

}  // namespace tarnwick::app
