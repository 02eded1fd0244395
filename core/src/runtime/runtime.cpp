#include "runtime/runtime.hpp"

#include <algorithm>
#include <exception>

#include "runtime/runtime_impl.hpp"
#include "util/panic.hpp"

namespace tarnwick::runtime {

Runtime::Impl::Impl(std::size_t thread_count) : work_guard(asio::make_work_guard(io)), timers(io), descriptors(io)
{
    for (std::size_t i = 0; i < std::max<std::size_t>(thread_count, 1); ++i) {
        threads.emplace_back([this] {
            detail::set_runtime_thread(true);
            io.run();
        });
    }
}

void Runtime::Impl::begin_work()
{
    busy.fetch_add(1, std::memory_order_relaxed);
}

// The count is an atomic so that each step of every task does not take a lock that all the
// runtime's threads share. The mutex is taken only at zero, which is enough: a wait_idle that saw
// the count above zero holds the mutex until it waits, so the notice cannot come before it.
void Runtime::Impl::end_work()
{
    if (busy.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        const std::lock_guard lock(idle_mutex);
        idle.notify_all();
    }
}

void Runtime::Impl::forget(detail::SerialTask& task)
{
    std::shared_ptr<detail::SerialTask> last;  // may be the last owner: released after the lock
    const std::lock_guard lock(tasks_mutex);
    if (const auto found = live.find(&task); found != live.end()) {
        last = std::move(found->second);
        live.erase(found);
    }
    if (live.empty())
        tasks_ended.notify_all();
}

void Runtime::Impl::shutdown()
{
    std::vector<std::shared_ptr<detail::SerialTask>> running;
    {
        const std::lock_guard lock(tasks_mutex);
        closing = true;
        for (const auto& [key, task] : live)
            running.push_back(task);
    }
    for (const auto& task : running)
        task->abort();
    running.clear();
    {
        std::unique_lock lock(tasks_mutex);
        tasks_ended.wait(lock, [&] { return live.empty(); });
    }
    pool.shutdown();
    // Nothing that is left can matter now; stopping also drops timers armed by other threads.
    work_guard.reset();
    io.stop();
    for (auto& thread : threads)
        thread.join();
    // Steps posted while the threads stopped belong to ended tasks and do nothing; running them
    // here releases what they hold.
    io.restart();
    io.poll();
}

Runtime::Runtime(std::size_t threads) : impl_(std::make_shared<Impl>(threads)) {}

Runtime::~Runtime()
{
    if (detail::on_runtime_thread())
        kdbxmill::panic("the runtime was shut down from one of its own threads");
    impl_->shutdown();
}

std::shared_ptr<detail::TaskCore> Runtime::start(std::coroutine_handle<> root, detail::PromiseBase& promise,
                                                 std::function<void()> on_cancel)
{
    auto task = std::make_shared<detail::SerialTask>(*impl_, root, std::move(on_cancel));
    promise.core = task.get();
    bool accepted = false;
    {
        const std::lock_guard lock(impl_->tasks_mutex);
        if (!impl_->closing) {
            impl_->live.emplace(task.get(), task);
            accepted = true;
        }
    }
    if (accepted)
        task->start();
    else
        task->refuse();
    return task;
}

void Runtime::submit_blocking(detail::BlockingJob job)
{
    impl_->begin_work();
    auto run = [impl = impl_.get(), run = std::move(job.run)]() mutable {
        run();
        impl->end_work();
    };
    auto submitted = impl_->pool.submit(std::move(run));
    if (!submitted) {
        job.fail(std::move(submitted.error()));
        impl_->end_work();
    }
}

TimerSource& Runtime::timers() { return impl_->timers; }
DescriptorSource& Runtime::descriptors() { return impl_->descriptors; }

void Runtime::wait_idle()
{
    detail::forbid_blocking_on_runtime_thread();
    std::unique_lock lock(impl_->idle_mutex);
    impl_->idle.wait(lock, [&] { return impl_->busy.load(std::memory_order_acquire) == 0; });
}

std::size_t Runtime::blocking_threads() const { return impl_->pool.threads(); }

namespace detail {

std::string exception_text(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "an unknown exception";
    }
}

}  // namespace detail

}  // namespace tarnwick::runtime
