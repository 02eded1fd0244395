#pragma once
// Settling a recorded conflict with the side the user chose. With theirs the conflict copy (the
// server's version kept when the conflict arose) replaces the local database file; with mine the
// local file is uploaded over the server's copy. Once that is done the record is cleared and the
// copy settled under its ".resolved" name.

#include "sync/sync_error.hpp"
#include "sync/sync_host.hpp"
#include "sync/sync_outcome.hpp"
#include "sync/sync_seams.hpp"
#include "sync/webdav_client.hpp"
#include "util/result.hpp"

namespace tarnwick::sync {

// NoOp (no conflict recorded), Resolved (theirs), Uploaded or Raced (mine). Waits for the
// database's state lock rather than answering Busy, and records the result in the state file as a
// pass does. A conflict stays recorded whenever the failing step comes before its removal is saved.
kdbxmill::Result<SyncOutcome, SyncError> resolve_conflict(const Client& client, SyncHost& host, Resolution resolution,
                                                          SyncSeams seams = {});

}  // namespace tarnwick::sync
