#pragma once
// The end of every pass and resolution, kept in the database's state file as its last error.

#include "sync/sync_error.hpp"
#include "sync/sync_outcome.hpp"
#include "sync/sync_seams.hpp"
#include "sync/webdav_client.hpp"
#include "util/result.hpp"

namespace tarnwick::sync {

// An error is stored with the time as `last_error`; any outcome clears it, writing only when
// there was one. Never fails: a state file that does not load stays unwritten, a failed save is
// dropped.
void record_result(const Client& client, const kdbxmill::Result<SyncOutcome, SyncError>& result,
                   SyncSeams seams = {});

}  // namespace tarnwick::sync
