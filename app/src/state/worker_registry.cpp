/*
 * Finds sync workers by database path, passes control messages to them and copies their statuses
 * out, doing each lookup under the set's mutex. Running workers and failed starts sit in two
 * separate maps. A status query asks the workers first, so a worker hides a failed start recorded
 * for the same path.
 */
#include "state/worker_registry.hpp"

#include <algorithm>

namespace tarnwick::app {

bool send_to_worker(Guarded<WorkerSet>& workers, const std::filesystem::path& path, sync::SyncControl control)
{
    const std::lock_guard lock(workers.mutex);
    const auto found = workers.value.workers.find(path);
    if (found == workers.value.workers.end())
        return false;
    return static_cast<bool>(found->second.control.send(control));
}

void send_to_all_workers(Guarded<WorkerSet>& workers, sync::SyncControl control)
{
    const std::lock_guard lock(workers.mutex);
    for (auto& [path, worker] : workers.value.workers)
        (void)worker.control.send(control);
}

std::optional<sync::SyncStatus> sync_status_of(Guarded<WorkerSet>& workers, const std::filesystem::path& path)
{
    const std::lock_guard lock(workers.mutex);
    if (const auto found = workers.value.workers.find(path); found != workers.value.workers.end())
        return found->second.status.get();
    if (const auto found = workers.value.failed.find(path); found != workers.value.failed.end())
        return found->second;
    return std::nullopt;
}

std::vector<StatusRow> snapshot_workers(Guarded<WorkerSet>& workers)
{
    std::vector<StatusRow> rows;
    {
        const std::lock_guard lock(workers.mutex);
        for (const auto& [path, worker] : workers.value.workers)
            rows.emplace_back(path, worker.status.get());
        for (const auto& [path, status] : workers.value.failed)
            rows.emplace_back(path, status);
    }
    // Sorting works on the copied rows, so the mutex is already released. Because the sort is
    // stable, a path found in both maps keeps its worker row ahead of its failed one.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const StatusRow& a, const StatusRow& b) { return PathOrder{}(a.first, b.first); });
    return rows;
}

}  // namespace tarnwick::app
