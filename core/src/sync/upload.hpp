#pragma once
// The upload of a database: the bytes go to a temporary file beside the server's copy, the
// server's current file is moved aside under a backup name, and the temporary file is moved onto
// the database address; the server never holds a half-written file there. Four guards stand back
// for another client's write: the version is compared just before anything is touched, the move
// aside carries the strong ETag as If-Match, the file moved aside is checked to be the copy the
// caller expected (and moved back when it is not), and the final move refuses to overwrite. The
// If-Match alone does not suffice: a weak ETag or a Last-Modified time cannot carry one, and some
// servers ignore it on MOVE. The state file records the temporary name before the PUT and each
// backup name before its move, so that whatever an interruption leaves behind is cleaned up later.
//
// These take no lock: the caller holds the database's state lock throughout.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "sync/remote_version.hpp"
#include "sync/sync_error.hpp"
#include "sync/sync_outcome.hpp"
#include "sync/sync_seams.hpp"
#include "sync/sync_state.hpp"
#include "sync/webdav_client.hpp"
#include "text/url/url.hpp"
#include "util/result.hpp"

namespace tarnwick::sync {

// The server's copy an upload may replace: the version the caller read, and the digest of the
// bytes it read under that version. Without a digest, only a strong ETag can tell the moved copy
// apart, and a copy without one is taken on its version alone.
struct ExpectedRemote {
    ExpectedRemote(RemoteVersion version_read, std::optional<std::string> digest = std::nullopt)
        : version(std::move(version_read)), sha256(std::move(digest))
    {
    }
    RemoteVersion version;
    std::optional<std::string> sha256;
};

// Uploaded or Raced. `expected` is the copy the caller believes the server holds (none: no file);
// its version's value is compared before the move aside, and what was moved aside is compared
// with it after. The state is changed in memory and saved at the fixed points; after the call it
// holds every change, saved or not. After success last_sync names the version read after the
// final move, marked unconfirmed, and the oldest remote backups beyond the client's
// backups_to_keep are deleted.
kdbxmill::Result<SyncOutcome, SyncError> upload_database(const Client& client, SyncState& state,
                                                         std::span<const std::uint8_t> bytes,
                                                         const std::optional<ExpectedRemote>& expected,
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
