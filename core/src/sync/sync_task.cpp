/*
 * Runs a sync pass as one job on the blocking pool and turns a job without a result into an
 * ordinary SyncError.
 */
#include "sync/sync_task.hpp"

#include "sync/sync_pass.hpp"

namespace tarnwick::sync {

runtime::Task<SyncResult> run_sync_blocking(runtime::Runtime& runtime, std::shared_ptr<const Client> client,
                                            std::shared_ptr<SyncHost> host, SyncRequest request, SyncSeams seams)
{
    auto job = runtime.spawn_blocking([client = std::move(client), host = std::move(host), request, seams] {
        return run_sync(*client, *host, request, seams);
    });
    co_return sync_task_result(co_await job);
}

SyncResult sync_task_result(runtime::JoinResult<SyncResult> joined)
{
    // Only the job's own failure is handled here; a pass that failed is a value inside joined.
    if (!joined)
        return kdbxmill::fail(SyncError{SyncError::State{"the sync task failed: " + joined.error().message()}});
    return std::move(*joined);
}

}  // namespace tarnwick::sync
