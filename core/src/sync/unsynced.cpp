/*
 * Sorts a database's sync state into one answer: unfinished business recorded in the state file
 * decides first, and only then does the digest of the file's present bytes.
 */
#include "sync/unsynced.hpp"

#include "store/digest.hpp"
#include "sync/state_file.hpp"

namespace tarnwick::sync {

namespace {

// Indexed by the enumerator's value, so the order must follow Unsynced.
constexpr std::string_view unsynced_names[] = {
    "nothing", "never_synced", "changed_since_last_sync", "conflict_pending", "upload_pending",
};

}  // namespace

std::string_view unsynced_name(Unsynced value)
{
    return unsynced_names[static_cast<std::size_t>(value)];
}

kdbxmill::Result<Unsynced, SyncError> local_changes(const std::filesystem::path& state_file,
                                                    const std::filesystem::path& database,
                                                    const system::FileOps& ops)
{
    const auto bytes = TRY(read_if_present(database, ops));
    const SyncState state = TRY(load_sync_state(state_file, ops));
    if (!bytes)
        return Unsynced::Nothing;
    // Order matters: an interrupted first upload leaves pending_upload set and last_sync empty,
    // and must answer UploadPending rather than NeverSynced.
    if (state.conflict)
        return Unsynced::ConflictPending;
    if (state.pending_upload)
        return Unsynced::UploadPending;
    if (!state.last_sync)
        return Unsynced::NeverSynced;
    return store::sha256_hex(*bytes) == state.last_sync->local_sha256 ? Unsynced::Nothing : Unsynced::ChangedSinceLastSync;
}

}  // namespace tarnwick::sync
