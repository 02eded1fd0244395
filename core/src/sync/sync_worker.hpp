#pragma once
// The sync worker of one database: a long-running task that decides when a pass runs (the poll
// timer, the file watcher, shortly after this application saved, after a resume, and when the
// user asks), runs each pass on the blocking pool, publishes the database's status and tells the
// user when a conflict appears or syncing starts failing. It also carries the pause switch: while
// paused only the passes the user asked for run.

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "runtime/broadcast.hpp"
#include "runtime/channel.hpp"
#include "runtime/join_handle.hpp"
#include "runtime/runtime.hpp"
#include "runtime/select.hpp"
#include "runtime/signal.hpp"
#include "runtime/status_cell.hpp"
#include "runtime/task.hpp"
#include "runtime/timer.hpp"
#include "sync/sync_control.hpp"
#include "sync/sync_host.hpp"
#include "sync/sync_seams.hpp"
#include "sync/sync_status.hpp"
#include "sync/webdav_client.hpp"
#include "system/file_watcher.hpp"

namespace tarnwick::sync {

// The quiet time after a local save before its pass, and the period of the status re-publish that
// keeps the tray's age text fresh.
inline constexpr std::chrono::seconds local_change_delay{2};
inline constexpr std::chrono::seconds republish_period{60};

// A desktop notification for this database; the application adds the database's name.
struct SyncNotification {
    std::string title;
    std::string body;
    friend bool operator==(const SyncNotification&, const SyncNotification&) = default;
};

// Where the worker runs: the runtime whose blocking pool takes its passes, the timers of its
// waits (the runtime's own or a test's), and the file operations and clock of the passes.
struct WorkerEnvironment {
    runtime::Runtime& runtime;
    runtime::TimerSource& timers;
    SyncSeams seams = {};
};

// What a worker is given and owns from then on.
struct WorkerInputs {
    // Kept alive only: dropping it when the worker ends stops the watching.
    std::optional<system::FileWatcher> watcher;
    // Fed by watch_file; its closing means the watcher stopped.
    runtime::Receiver<runtime::Signal> watcher_signals;
    // None (or zero): no periodic pass.
    std::optional<std::chrono::nanoseconds> poll_interval;
    std::chrono::nanoseconds local_change_delay = sync::local_change_delay;
    std::shared_ptr<const Client> client;
    std::shared_ptr<SyncHost> host;
    runtime::BroadcastReceiver<runtime::Signal> resume;
    runtime::UnboundedSender<SyncNotification> notifications;
};

// The application's handle on one worker.
struct SyncWorker {
    runtime::UnboundedSender<SyncControl> control;
    runtime::StatusReader<SyncStatus> status;
    runtime::JoinHandle<void> task;
};

// The worker task. It starts from the status in the cell, ends on SyncControl::Stop, when the
// control channel closes (publishing nothing then) or when the watcher's signals end (publishing
// the error "the file watcher stopped"). The timers must outlive it.
runtime::Task<void> run_worker(WorkerEnvironment environment, WorkerInputs inputs,
                               runtime::Receiver<SyncControl> control, runtime::StatusWriter<SyncStatus> status);

// A new status cell holding `initial` and a control channel, and the worker spawned on them.
SyncWorker start_sync_worker(WorkerEnvironment environment, WorkerInputs inputs, SyncStatus initial);

}  // namespace tarnwick::sync
