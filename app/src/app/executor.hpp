#pragma once
// Where commands run: their tasks on the async runtime, their bodies on its blocking pool. A seam,
// so that tests can run a command's whole road inline on the calling thread.

#include <functional>

namespace tarnwick::runtime {
class Runtime;
}

namespace tarnwick::app {

class Executor {
public:
    virtual ~Executor() = default;
    // Starts a task; returns at once.
    virtual void spawn(std::function<void()> task) = 0;
    // From inside a task: runs `job` once on the blocking pool, then `then` back in a task.
    virtual void run_blocking(std::function<void()> job, std::function<void()> then) = 0;
};

// The real road: tasks on the runtime's threads, jobs on its growing blocking pool.
class RuntimeExecutor final : public Executor {
public:
    explicit RuntimeExecutor(runtime::Runtime& runtime) : runtime_(runtime) {}
    void spawn(std::function<void()> task) override;
    void run_blocking(std::function<void()> job, std::function<void()> then) override;

private:
    runtime::Runtime& runtime_;
};

}  // namespace tarnwick::app
