#pragma once
// What sync supervision keeps in the shared state (the worker set behind AppState's sync_workers
// mutex): each remote database's running worker with the settings it was started with, the
// status of those whose worker could not start, the resume broadcast every worker listens to and
// the channel on which the workers' notices travel to the one notification task.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "runtime/broadcast.hpp"
#include "runtime/channel.hpp"
#include "runtime/join_handle.hpp"
#include "runtime/signal.hpp"
#include "runtime/status_cell.hpp"
#include "sync/sync_control.hpp"
#include "sync/sync_status.hpp"

namespace tarnwick::app {

// Orders database paths by their components, so "/a//b" and "/a/b/" are the same key as "/a/b".
struct PathOrder {
    bool operator()(const std::filesystem::path& a, const std::filesystem::path& b) const;
};

// What a worker was started with; a worker stays only while all four are unchanged.
struct WorkerSpec {
    std::string remote_url;
    std::string username;
    std::uint64_t backups_to_keep = 0;
    std::uint64_t poll_interval_secs = 0;
    friend bool operator==(const WorkerSpec&, const WorkerSpec&) = default;
};

// One running worker as the application holds it.
struct SyncWorkerRecord {
    WorkerSpec spec;
    runtime::UnboundedSender<sync::SyncControl> control;
    runtime::StatusReader<sync::SyncStatus> status;
    runtime::JoinHandle<void> task;
};

// A worker's notice on its way to a desktop notification.
struct SyncReport {
    std::filesystem::path path;
    std::string title;
    std::string body;
};

struct SyncSupervision {
    std::map<std::filesystem::path, SyncWorkerRecord, PathOrder> workers;
    // A configured remote database whose worker failed to start is shown with this status.
    std::map<std::filesystem::path, sync::SyncStatus, PathOrder> failed;
    // The resume broadcast's first sender, kept for the life of the process.
    std::optional<runtime::BroadcastSender<runtime::Signal>> wake;
    // The notification task's channel; dropped at exit.
    std::optional<runtime::UnboundedSender<SyncReport>> reports;
};

using WorkerSet = SyncSupervision;

}  // namespace tarnwick::app
