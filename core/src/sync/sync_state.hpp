#pragma once
// What the sync engine knows of one database between passes, kept in a small TOML file in the
// sync state directory: both sides at the last sync, a conflict waiting for the user, the backups
// left on the server, an interrupted upload, the last failure, since when the local file holds
// a download no open vault has vetted, whether the server's version recorded after an upload
// still waits to be compared with the uploaded bytes, and since when the server has had no file.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "text/toml/error.hpp"

namespace tarnwick::sync {

struct SyncRecord {
    std::string remote_version;  // the server's ETag, else its Last-Modified value
    std::string local_sha256;    // sha256_hex of the local file as synced
    std::string synced_at;       // time text
    friend bool operator==(const SyncRecord&, const SyncRecord&) = default;
};

struct ConflictInfo {
    std::filesystem::path sidecar_path;  // the conflict copy beside the database
    std::string detected_at;             // time text
    bool rekeyed = false;                // the remote copy does not open with the vault's key
    friend bool operator==(const ConflictInfo&, const ConflictInfo&) = default;
};

struct ErrorRecord {
    std::string at;       // time text
    std::string message;  // display text of the failed pass's error
    friend bool operator==(const ErrorRecord&, const ErrorRecord&) = default;
};

// Default-made, it is the empty state of a database that never synced.
struct SyncState {
    std::optional<SyncRecord> last_sync;
    std::optional<ConflictInfo> conflict;
    std::vector<std::string> remote_backups;  // oldest first
    std::optional<std::string> pending_upload;
    std::optional<ErrorRecord> last_error;
    std::optional<std::string> unverified_since;  // time text
    // last_sync's remote_version when it does not prove which bytes the server holds: read after
    // this side's own upload (another side's upload can come between the final move and that
    // read), or read within the second of the file's last change (another file written in that
    // second can carry the same version). While it equals last_sync's remote_version, the next
    // pass compares the bytes before it trusts the version.
    std::optional<std::string> unconfirmed_version;
    // When a pass of a database that synced before first found no file at the server's address
    // (time text); dropped once a file is found there again.
    std::optional<std::string> missing_since;
    // A server copy an upload moved (or was moving) to this backup name and has not yet found to
    // be the copy it merged, with the digest that copy must have: when the check or the move back
    // did not finish, the next attempt settles it first, since that backup may hold another
    // computer's only copy of its changes.
    std::optional<std::string> moved_aside;
    std::optional<std::string> moved_aside_sha256;
    friend bool operator==(const SyncState&, const SyncState&) = default;
};

// The state from the text of its file; unknown keys are ignored at every level.
toml::Read<SyncState> sync_state_from_text(std::string_view text);
// The text of the state's file: remote_backups always, absent fields left out.
kdbxmill::Result<std::string, toml::WriteError> sync_state_to_text(const SyncState& state);

}  // namespace tarnwick::sync
