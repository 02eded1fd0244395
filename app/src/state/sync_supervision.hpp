#pragma once
// What sync supervision keeps in the shared state: each remote database's worker, the status of
// those whose worker could not start, and the channels by which the workers learn of a resume
// from sleep and are woken.

#include <filesystem>
#include <map>
#include <optional>

#include "runtime/broadcast.hpp"
#include "runtime/channel.hpp"
#include "runtime/signal.hpp"
#include "sync/sync_status.hpp"
#include "sync/sync_worker.hpp"

namespace tarnwick::app {

struct SyncSupervision {
    std::map<std::filesystem::path, sync::SyncWorker> workers;
    // A configured remote database whose worker failed to start is shown with this status.
    std::map<std::filesystem::path, sync::SyncStatus> failed;
    std::optional<runtime::BroadcastSender<runtime::Signal>> resume;
    std::optional<runtime::Sender<runtime::Signal>> wake;
};

}  // namespace tarnwick::app
