#pragma once
// An executor that runs a command's task and its blocking job at once on the calling thread, so a
// call has answered by the time it returns.

#include "app/executor.hpp"

namespace tarnwick::app::testing {

class InlineExecutor final : public Executor {
public:
    void spawn(std::function<void()> task) override
    {
        ++tasks;
        task();
    }
    void run_blocking(std::function<void()> job, std::function<void()> then) override
    {
        ++blocking_jobs;
        job();
        then();
    }

    int tasks = 0;
    int blocking_jobs = 0;
};

}  // namespace tarnwick::app::testing
