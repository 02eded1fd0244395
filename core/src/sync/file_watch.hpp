#pragma once
// The file watcher of one database: WatchHandler runs on the file-system watcher's thread and
// reports every event that touches the database file itself; watch_file debounces those reports
// into signals for the database's sync worker.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>

#include "runtime/channel.hpp"
#include "runtime/signal.hpp"
#include "runtime/task.hpp"
#include "runtime/timer.hpp"
#include "system/file_watcher.hpp"

namespace tarnwick::sync {

// Capacities of the handler's events channel and the worker's signal channel, and the quiet
// time after the last change before the worker is signalled.
inline constexpr std::size_t file_events_capacity = 64;
inline constexpr std::size_t worker_signal_capacity = 4;
inline constexpr std::chrono::seconds debounce_delay{2};

class WatchHandler {
public:
    // `file_name`: the database path's last component, compared as the system's bytes.
    WatchHandler(std::filesystem::path file_name, runtime::Sender<runtime::Signal> events)
        : file_name_(std::move(file_name).native()), events_(std::move(events))
    {
    }

    // On the watcher's thread: one signal for an event that names the database file, waiting
    // while the events channel is full. Errors, reads and opens, and closes without a write count
    // for nothing; so does every other file of the folder.
    void handle_event(kdbxmill::Result<system::FsEvent, kdbxmill::IoError> event);

private:
    std::string file_name_;
    runtime::Sender<runtime::Signal> events_;
};

// Waits for a report, waits until `debounce` passes without another (or the reports end), then
// signals the worker once, waiting while its channel is full. Ends when either channel closes.
runtime::Task<void> watch_file(runtime::TimerSource& timers, std::chrono::nanoseconds debounce,
                               runtime::Receiver<runtime::Signal> events, runtime::Sender<runtime::Signal> worker);

}  // namespace tarnwick::sync
