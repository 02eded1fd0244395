#pragma once
// One sync pass of a database: under its state lock, up to three attempts, each of which compares
// the local file's digest, the server's version and the last recorded sync, then does nothing,
// uploads, downloads, or has the host merge the server's copy into the open vault and uploads the
// result. What cannot be merged is kept beside the database as a conflict copy. A database that
// synced before is put back on a server that has no file only once the address has been found
// empty for ten seconds; until then the attempt races, as another computer's upload is most
// likely under way.
//
// A pass runs to completion on the calling thread, one request after the other.

#include <cstdint>
#include <span>

#include "sync/remote_version.hpp"
#include "sync/sync_error.hpp"
#include "sync/sync_host.hpp"
#include "sync/sync_outcome.hpp"
#include "sync/sync_seams.hpp"
#include "sync/sync_state.hpp"
#include "sync/webdav_client.hpp"
#include "util/result.hpp"

namespace tarnwick::sync {

// What the worker runs: the two resolve requests settle a recorded conflict, the others run a pass.
kdbxmill::Result<SyncOutcome, SyncError> run_sync(const Client& client, SyncHost& host, SyncRequest request,
                                                  SyncSeams seams = {});

// Busy at once when another pass of this database holds its state lock (nothing is written then);
// otherwise the answer of the last attempt, recorded with record_result. An attempt that races is
// followed at once by the next, three in all; a pass whose attempts all raced answers Raced.
kdbxmill::Result<SyncOutcome, SyncError> sync_pass(const Client& client, SyncHost& host, SyncSeams seams = {});

// Both copies hold these bytes: last_sync records the server's version, their digest and now, and
// the state is saved. StateRecorded.
kdbxmill::Result<SyncOutcome, SyncError> record_synced(const Client& client, SyncState& state,
                                                       std::span<const std::uint8_t> local_bytes,
                                                       const RemoteVersion& version, SyncSeams seams = {});

}  // namespace tarnwick::sync
