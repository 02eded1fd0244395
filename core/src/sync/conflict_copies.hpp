#pragma once
// Conflict copies: the server's copy of a database that the engine could not merge, kept beside
// it as "{stem}.conflict-{time}.{extension}" and recorded in the state until the user decides;
// then it is settled under its name with ".resolved" appended. A conflict whose copy has another
// master key (rekeyed) is settled by adopting that copy's password instead.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "sync/sync_error.hpp"
#include "sync/sync_outcome.hpp"
#include "sync/sync_seams.hpp"
#include "sync/sync_state.hpp"
#include "sync/webdav_client.hpp"
#include "system/file_ops.hpp"
#include "system/warnings.hpp"
#include "util/io_error.hpp"
#include "util/result.hpp"

namespace tarnwick::sync {

inline constexpr std::string_view conflict_marker = "conflict";
inline constexpr std::string_view resolved_suffix = ".resolved";

// Writes the bytes as a new conflict copy (mode 0600) and records it in the state, replacing any
// earlier record, then saves the state. A copy that cannot be written leaves the state as it was.
kdbxmill::Result<SyncOutcome, SyncError> write_conflict_copy(const Client& client, SyncState& state,
                                                             std::span<const std::uint8_t> remote, bool rekeyed,
                                                             SyncSeams seams = {});

// The copy renamed to its name with ".resolved" appended (replacing a file of that name).
kdbxmill::Result<std::filesystem::path, kdbxmill::IoError> mark_resolved(
    const std::filesystem::path& copy, const system::FileOps& ops = system::real_file_ops());

// Whether a path read from the state file names a conflict copy beside this database: a corrupted
// or hand-edited state file must not have the database itself, or a stranger's file, moved aside
// or put in the database's place.
bool is_conflict_copy_of(const std::filesystem::path& database, const std::filesystem::path& copy);

// After the user's decision is carried out: the copy settled, and the settled copies beyond the
// client's backups_to_keep pruned. Never fails (the copy may already be gone). A path that is no
// conflict copy beside the client's database is left where it is, with a line to the warnings.
void retire_conflict_copy(const Client& client, const std::filesystem::path& copy,
                          const system::FileOps& ops = system::real_file_ops(),
                          const system::Warnings& warnings = system::standard_error_warnings());

// The recorded conflict when it is a rekeyed one; otherwise SyncError::State "there is no
// changed-password copy waiting".
kdbxmill::Result<ConflictInfo, SyncError> rekeyed_copy_path(const std::filesystem::path& state_file,
                                                            const system::FileOps& ops = system::real_file_ops());

// Once the database was opened from the waiting rekeyed copy: under the state lock (waiting for
// it), the conflict and last_sync are cleared, so the next pass compares both sides afresh, and
// the copy is settled.
kdbxmill::Result<SyncOutcome, SyncError> clear_rekeyed_copy(const Client& client,
                                                            const system::FileOps& ops = system::real_file_ops());

}  // namespace tarnwick::sync
