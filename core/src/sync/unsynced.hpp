#pragma once
// Whether a database holds changes that its server copy lacks: asked before the database's
// password is changed and by the sync commands.

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "sync/sync_error.hpp"
#include "system/file_ops.hpp"
#include "util/result.hpp"

namespace tarnwick::sync {

// Declaration order is the wire order; the wire form is the plain name.
enum class Unsynced : std::uint8_t {
    Nothing,               // the file is what was last synced, or there is no file
    NeverSynced,           // no successful sync is recorded
    ChangedSinceLastSync,  // the file's bytes differ from those last synced
    ConflictPending,       // a conflict waits for the user
    UploadPending,         // an upload was started and not finished
};

// "nothing", "never_synced", "changed_since_last_sync", "conflict_pending", "upload_pending".
std::string_view unsynced_name(Unsynced value);

// Reads the database file and its state file, without locks. Fails only with the database file's
// read error (other than not found) or the state file's read or parse error.
kdbxmill::Result<Unsynced, SyncError> local_changes(const std::filesystem::path& state_file,
                                                    const std::filesystem::path& database,
                                                    const system::FileOps& ops = system::real_file_ops());

}  // namespace tarnwick::sync
