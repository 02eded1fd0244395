#include "runtime/runtime_impl.hpp"

namespace tarnwick::runtime::detail {

std::uint64_t SerialTask::park(std::coroutine_handle<> frame)
{
    waiting_ = frame;
    return ++generation_;
}

void SerialTask::unpark() { waiting_ = {}; }

void SerialTask::wake(std::uint64_t generation) { submit(Step{StepKind::Resume, generation}); }

void SerialTask::abort() { submit(Step{StepKind::Cancel}); }

void SerialTask::start() { submit(Step{StepKind::Start}); }

void SerialTask::refuse()
{
    {
        const std::lock_guard lock(mutex_);
        alive_ = false;
    }
    std::exchange(root_, {}).destroy();
    on_cancel_();
}

// Everything that touches the runtime happens while the task is alive under its lock, and the
// runtime outlives every live task, so a wake racing the task's end never reaches a runtime that
// is gone.
//
// The drain is posted after the lock is released, so that the thread it wakes does not sleep
// again on that lock. That is safe: with draining_ set, no step runs before this drain, so the
// task cannot end (nor the runtime go) in between.
void SerialTask::submit(Step step)
{
    std::unique_lock lock(mutex_);
    if (!alive_)
        return;
    pending_.push_back(step);
    runtime_.begin_work();
    if (draining_)
        return;
    draining_ = true;
    lock.unlock();
    asio::post(runtime_.io, [self = std::static_pointer_cast<SerialTask>(shared_from_this())] { self->drain(); });
}

// One step per turn of the runtime's queue, so a task woken again and again does not keep a
// thread from the others.
void SerialTask::drain()
{
    Step step;
    {
        const std::lock_guard lock(mutex_);
        step = pending_.front();
        pending_.pop_front();
    }
    run(step);
    runtime_.end_work();
    std::unique_lock lock(mutex_);
    if (pending_.empty()) {
        draining_ = false;
        return;
    }
    lock.unlock();
    asio::post(runtime_.io, [self = std::static_pointer_cast<SerialTask>(shared_from_this())] { self->drain(); });
}

void SerialTask::run(Step step)
{
    if (!root_)
        return;
    switch (step.kind) {
    case StepKind::Start:
        root_.resume();
        break;
    case StepKind::Resume:
        if (!waiting_ || step.generation != generation_)
            return;
        std::exchange(waiting_, {}).resume();
        break;
    case StepKind::Cancel:
        end(true);
        return;
    }
    if (root_.done())
        end(false);
}

void SerialTask::end(bool cancelled)
{
    {
        const std::lock_guard lock(mutex_);
        alive_ = false;
    }
    waiting_ = {};
    // Destroying the root frame destroys the frames it awaits, innermost last, and with them the
    // registrations of the wait the task was in.
    std::exchange(root_, {}).destroy();
    if (cancelled)
        on_cancel_();
    on_cancel_ = nullptr;
    runtime_.forget(*this);
}

}  // namespace tarnwick::runtime::detail
