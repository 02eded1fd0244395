#pragma once
// A worker's pass on the runtime's blocking pool, so that its file and network work never holds a
// runtime thread.

#include <memory>

#include "runtime/runtime.hpp"
#include "runtime/task.hpp"
#include "sync/sync_error.hpp"
#include "sync/sync_host.hpp"
#include "sync/sync_outcome.hpp"
#include "sync/sync_seams.hpp"
#include "sync/webdav_client.hpp"
#include "util/result.hpp"

namespace tarnwick::sync {

using SyncResult = kdbxmill::Result<SyncOutcome, SyncError>;

// run_sync as a job of the runtime's blocking pool, which holds the client and the host until it
// ends. A job that gave no result (an exception escaped it, or no thread could take it) answers
// SyncError::State "the sync task failed: {}" with the failure's text.
runtime::Task<SyncResult> run_sync_blocking(runtime::Runtime& runtime, std::shared_ptr<const Client> client,
                                            std::shared_ptr<SyncHost> host, SyncRequest request,
                                            SyncSeams seams = {});

// The pass's own result, or the job's failure as above.
SyncResult sync_task_result(runtime::JoinResult<SyncResult> joined);

}  // namespace tarnwick::sync
