/*
 * Turns file-system events into worker signals in two stages joined by a channel: the handler
 * filters events, and a coroutine gathers each burst into one signal.
 */
#include "sync/file_watch.hpp"

#include <algorithm>

#include "runtime/select.hpp"

namespace tarnwick::sync {

namespace {

bool counts(system::FsEventKind kind)
{
    using system::FsEventKind;
    // Kinds not listed count as changes, so an unfamiliar one costs a needless signal rather than
    // a missed change.
    switch (kind) {
    case FsEventKind::AccessOpen:
    case FsEventKind::AccessCloseNoWrite:
        return false;
    default:
        return true;
    }
}

// "/", "." and ".." name no file of their own.
bool is_ordinary_name(const std::filesystem::path& name)
{
    return !name.empty() && name != "." && name != "..";
}

}  // namespace

void WatchHandler::handle_event(kdbxmill::Result<system::FsEvent, kdbxmill::IoError> event)
{
    if (!event || !counts(event->kind))
        return;
    // One matching path is enough, and only its last component is compared.
    const bool names_the_file = std::ranges::any_of(event->paths, [&](const std::filesystem::path& path) {
        const auto name = path.filename();
        return is_ordinary_name(name) && name.native() == file_name_;
    });
    if (names_the_file)
        (void)events_.blocking_send(runtime::Signal{});  // a closed channel: nobody listens any more
}

runtime::Task<void> watch_file(runtime::TimerSource& timers, std::chrono::nanoseconds debounce,
                               runtime::Receiver<runtime::Signal> events, runtime::Sender<runtime::Signal> worker)
{
    for (;;) {
        if (!co_await events.recv())
            co_return;
        for (;;) {
            // The deadline restarts with each report: with a 2 s debounce, reports at 0, 1 and 2.5
            // s give one signal at 4.5 s.
            const auto next = co_await runtime::timeout_at(timers, timers.now() + debounce, events.recv());
            // Quiet and a closed channel both end the burst, so a change already reported is still
            // signalled before the outer loop ends.
            if (!next || !*next)
                break;
        }
        if (!co_await worker.send(runtime::Signal{}))
            co_return;
    }
}

}  // namespace tarnwick::sync
