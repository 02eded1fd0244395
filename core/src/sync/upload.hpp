#pragma once
// The upload of a database: the bytes go to a temporary file beside the server's copy, the
// server's current file is moved aside under a backup name, and the temporary file is moved onto
// the database address; the server never holds a half-written file there. Three guards stand
// back for another client's write: the version is compared just before anything is touched, the
// move aside carries the strong ETag as If-Match, and the final move refuses to overwrite. The
// state file records the temporary name before the PUT and each backup name before its move, so
// that whatever an interruption leaves behind is cleaned up later.
//
// These take no lock: the caller holds the database's state lock throughout.

#include <cstdint>
#include <optional>
#include <span>

#include "sync/remote_version.hpp"
#include "sync/sync_error.hpp"
#include "sync/sync_outcome.hpp"
#include "sync/sync_seams.hpp"
#include "sync/sync_state.hpp"
#include "sync/webdav_client.hpp"
#include "text/url/url.hpp"
#include "util/result.hpp"

namespace tarnwick::sync {

// Uploaded or Raced. `expected` is the version the caller believes the server holds (none: no
// file); only its value is compared. The state is changed in memory and saved at the fixed points;
// after the call it holds every change, saved or not. After success the oldest remote backups
// beyond the client's backups_to_keep are deleted.
kdbxmill::Result<SyncOutcome, SyncError> upload_database(const Client& client, SyncState& state,
                                                         std::span<const std::uint8_t> bytes,
                                                         const std::optional<RemoteVersion>& expected,
                                                         SyncSeams seams = {});

// Deletes the temporary file (a missing one counts as deleted), forgets it in the state and
// answers Raced.
kdbxmill::Result<SyncOutcome, SyncError> abandon_upload(const Client& client, SyncState& state,
                                                        const url::Url& temporary, SyncSeams seams = {});

// Deletes the temporary file an interrupted upload left and forgets it. A name that is not a
// temporary upload of this database is forgotten without a request, with a line on standard
// error. When the DELETE fails, the state file still names it, so a later pass tries again.
kdbxmill::Result<void, SyncError> clean_pending_upload(const Client& client, SyncState& state, SyncSeams seams = {});

}  // namespace tarnwick::sync
