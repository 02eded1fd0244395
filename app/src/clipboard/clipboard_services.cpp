#include "clipboard/clipboard_services.hpp"

#include "runtime/runtime.hpp"

namespace tarnwick::app {

namespace {

// A delay too long for the monotonic clock's range never ends: the clipboard is then simply not
// cleared on a timer, as with a delay of 0, instead of the deadline wrapping round to now.
runtime::Instant deadline_after(runtime::Instant now, std::chrono::seconds delay)
{
    using Duration = runtime::Instant::duration;
    const auto room = std::chrono::duration_cast<std::chrono::seconds>(runtime::Instant::max() - now);
    if (delay >= room)
        return runtime::Instant::max();
    return now + std::chrono::duration_cast<Duration>(delay);
}

}  // namespace

void RuntimeClearTimers::start(std::chrono::seconds delay, std::function<void()> step)
{
    runtime::Runtime& runtime = runtime_;
    (void)runtime.spawn([&runtime, delay, step = std::move(step)]() mutable -> runtime::Task<void> {
        co_await runtime::sleep_until(runtime.timers(), deadline_after(runtime.timers().now(), delay));
        (void)runtime.spawn_blocking(std::move(step));  // detached: nothing waits for a clear
    });
}

void install_clipboard(AppHandle& app, std::unique_ptr<ClearTimers> timers)
{
    app.states().manage(std::make_shared<ClipboardServices>(std::move(timers)));
}

}  // namespace tarnwick::app
