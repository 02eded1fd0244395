#pragma once
// How a worker's status reaches the page and the user: the "sync-status" event (the database's
// path, then the status's wire form), the status task and the notice forwarding each worker gets,
// and the one notification task that turns conflicts and failures into desktop notifications.

#include <filesystem>
#include <string>

#include "app/app_handle.hpp"
#include "runtime/channel.hpp"
#include "runtime/status_cell.hpp"
#include "runtime/task.hpp"
#include "state/sync_supervision.hpp"
#include "sync/sync_status.hpp"
#include "sync/sync_worker.hpp"
#include "util/result.hpp"

namespace tarnwick::app {

// The event's payload as compact JSON: "path" first, then the status's members; a path that is
// not UTF-8 cannot be written, and the writer's text is the failure.
kdbxmill::Result<std::string, std::string> status_event_json(const std::filesystem::path& path,
                                                             const sync::SyncStatus& status);
// The status alone as compact JSON, as the sync commands answer it.
kdbxmill::Result<std::string, std::string> status_reply_json(const sync::SyncStatus& status);

// Emits "sync-status" (a failure is one line on standard error), then schedules a tray redraw.
// Any thread.
void emit_sync_status(AppHandle& app, const std::filesystem::path& path, const sync::SyncStatus& status);

// Emits the current status, then every new version, until the worker is gone.
runtime::Task<void> sync_status_task(AppHandle& app, std::filesystem::path path,
                                     runtime::StatusReader<sync::SyncStatus> status);
// Passes each of the worker's notices on to the application's report channel.
runtime::Task<void> forward_reports(std::filesystem::path path, runtime::Receiver<sync::SyncNotification> notices,
                                    runtime::UnboundedSender<SyncReport> reports);
// Shows each report as a desktop notification, none once the program is quitting; with two or
// more databases syncing the title names the database.
runtime::Task<void> notify_sync_result(AppHandle& app, runtime::Receiver<SyncReport> reports);

// The file name without its last extension; the whole path when it has no file name.
std::string database_label(const std::filesystem::path& path);

}  // namespace tarnwick::app
