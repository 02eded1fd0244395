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

void RuntimeExecutor::run_blocking(std::function<void()> job, std::function<void()> then)
{
    (void)runtime_.spawn(
        [this, job = std::move(job), then = std::move(then)]() mutable -> runtime::Task<void> {
            auto ended = co_await runtime_.spawn_blocking(std::move(job));
            if (!ended)
                // Only an exception escaping a body or a pool that cannot start a thread gets
                // here; the body's own errors are values. The request stays unanswered then.
                fmt::print(stderr, "a command's work did not run: {}\n", ended.error().message());
            else
                then();
        });
}

}  // namespace tarnwick::app
