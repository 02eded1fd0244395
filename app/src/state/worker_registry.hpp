#pragma once
// The four ways the rest of the application reaches the sync workers. Each takes the worker set's
// mutex for a lookup, a copy or an enqueue only, so the caller must hold no AppState lock (the
// vault mutex is released before a worker is told of a change).

#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include "state/guarded.hpp"
#include "state/sync_supervision.hpp"
#include "sync/sync_control.hpp"
#include "sync/sync_status.hpp"

namespace tarnwick::app {

using StatusRow = std::pair<std::filesystem::path, sync::SyncStatus>;

// True only when the database has a worker whose queue took the message.
bool send_to_worker(Guarded<WorkerSet>& workers, const std::filesystem::path& path, sync::SyncControl control);
void send_to_all_workers(Guarded<WorkerSet>& workers, sync::SyncControl control);
// The worker's current status, else the failed start's, else none.
std::optional<sync::SyncStatus> sync_status_of(Guarded<WorkerSet>& workers, const std::filesystem::path& path);
// Every worker's and failed start's status, sorted by path.
std::vector<StatusRow> snapshot_workers(Guarded<WorkerSet>& workers);

}  // namespace tarnwick::app
