/*
 * Stores a server copy that could not be merged beside the database, records it in the sync state,
 * and later settles it by renaming and pruning. The state file links the two halves, as it holds
 * the path that settling works from. A copy is written before the state that names it, and the
 * cleared state is saved before the copy is renamed, so a failure in between leaves an extra file,
 * not a record of a copy never written or already renamed.
 */
#include "sync/conflict_copies.hpp"

#include <cstdio>

#include <fmt/format.h>

#include "store/atomic_write.hpp"
#include "store/file_lock.hpp"
#include "store/side_copies.hpp"
#include "sync/state_file.hpp"
#include "store/time_text.hpp"
#include "sync/state_lock.hpp"
#include "system/path_parts.hpp"
#include "system/path_text.hpp"

namespace tarnwick::sync {

bool is_conflict_copy_of(const std::filesystem::path& database, const std::filesystem::path& copy)
{
    // Copies are named after the database's name as text, as side_copy_path makes them.
    const auto database_name = system::file_name_of(database);
    const auto copy_name = system::file_name_of(copy);
    // Folder and name must both match: beside /a/db.kdbx a conflict copy passes, while the same
    // name in /b does not.
    return database_name && copy_name &&
           system::same_components(system::parent_of(copy), system::parent_of(database)) &&
           store::is_side_copy_name(system::lossy_text(*database_name), conflict_marker, "", *copy_name);
}

kdbxmill::Result<SyncOutcome, SyncError> write_conflict_copy(const Client& client, SyncState& state,
                                                             std::span<const std::uint8_t> remote, bool rekeyed,
                                                             SyncSeams seams)
{
    // One clock reading serves both the file name and the record, so the two agree.
    const std::string time = store::backup_timestamp(*seams.clock);
    const std::filesystem::path copy = store::side_copy_path(client.database_path(), conflict_marker, time);
    TRY_WITH(store::write_atomic(copy, remote, *seams.files), SyncError::io);
    // When the save below fails, the caller's state already holds this record although an error is
    // returned.
    state.conflict = ConflictInfo{.sidecar_path = copy, .detected_at = time, .rekeyed = rekeyed};
    TRY(save_sync_state(client.state_path(), state, *seams.files));
    return SyncOutcome::ConflictDetected{copy};
}

kdbxmill::Result<std::filesystem::path, kdbxmill::IoError> mark_resolved(const std::filesystem::path& copy,
                                                                         const system::FileOps& ops)
{
    // The suffix follows the whole name, extension included: "db.conflict-T.kdbx" becomes
    // "db.conflict-T.kdbx.resolved".
    std::filesystem::path settled = copy.native() + std::string(resolved_suffix);
    TRY(ops.rename(copy, settled));
    // An error here comes after the rename, so the copy may already bear its new name.
    TRY(store::sync_parent_dir(copy, ops));
    return settled;
}

void retire_conflict_copy(const Client& client, const std::filesystem::path& copy, const system::FileOps& ops,
                          const system::Warnings& warnings)
{
    // Both steps are tidying: a copy left unmarked or unpruned is only a file too many beside the database.
    if (is_conflict_copy_of(client.database_path(), copy))
        (void)mark_resolved(copy, ops);
    else
        warnings.warn(fmt::format("left {} as it is: the sync state names it as the conflict copy, but it is no "
                                  "conflict copy beside {}",
                                  system::path_text(copy), system::path_text(client.database_path())));
    (void)store::prune_side_copies(client.database_path(), conflict_marker, resolved_suffix, client.backups_to_keep(), ops);
}

kdbxmill::Result<ConflictInfo, SyncError> rekeyed_copy_path(const std::filesystem::path& state_file,
                                                            const system::FileOps& ops)
{
    const SyncState state = TRY(load_sync_state(state_file, ops));
    // A conflict that is not rekeyed gets the same error as none at all.
    if (state.conflict && state.conflict->rekeyed)
        return *state.conflict;
    return kdbxmill::fail(SyncError{SyncError::State{"there is no changed-password copy waiting"}});
}

kdbxmill::Result<SyncOutcome, SyncError> clear_rekeyed_copy(const Client& client, const system::FileOps& ops)
{
    // Taken before the first read and held to the end, so no other holder of this lock changes the
    // state between load and save.
    const store::FileLock lock = TRY(lock_state_dir(client.state_path(), ops));
    const ConflictInfo waiting = TRY(rekeyed_copy_path(client.state_path(), ops));
    SyncState state = TRY(load_sync_state(client.state_path(), ops));
    state.conflict.reset();
    state.last_sync.reset();
    TRY(save_sync_state(client.state_path(), state, ops));
    // The path comes from a separate copy of the record, since the state's own was reset above.
    retire_conflict_copy(client, waiting.sidecar_path, ops);
    return SyncOutcome::Resolved{};
}

}  // namespace tarnwick::sync
