#include "sync/conflict_resolution.hpp"

#include <cerrno>

#include <fmt/format.h>

#include "format/database_file.hpp"
#include "sync/backup_pruning.hpp"
#include "sync/conflict_copies.hpp"
#include "store/database_file_replacement.hpp"
#include "store/file_lock.hpp"
#include "sync/record_result.hpp"
#include "sync/replacement_vetting.hpp"
#include "sync/state_file.hpp"
#include "store/time_text.hpp"
#include "sync/state_lock.hpp"
#include "sync/upload.hpp"
#include "system/path_text.hpp"

namespace tarnwick::sync {

namespace {

using kdbxmill::Result;

SyncError state_error(std::string text)
{
    return SyncError{SyncError::State{std::move(text)}};
}

// A conflict copy is kept whatever the server answered, an error page or a folder listing too;
// with no vault open to vet it, only the signature stands between such bytes and the database.
Result<std::vector<std::uint8_t>, SyncError> database_bytes(std::vector<std::uint8_t> bytes, std::string name)
{
    if (!kdbxmill::has_kdbx_signature(bytes))
        return kdbxmill::fail(SyncError{SyncError::NotDatabase{std::move(name)}});
    return bytes;
}

// The conflict copy's bytes; when the copy cannot be read (the user may have deleted it), the
// server's current copy stands in for it. A state file naming anything but a conflict copy beside
// the database does not choose the bytes that replace it: the server's copy is taken then too.
// Nor does a symbolic link put in the copy's place choose them, by pointing at some other file:
// that is an error.
Result<std::vector<std::uint8_t>, SyncError> their_bytes(const Client& client, const ConflictInfo& conflict,
                                                         const SyncSeams& seams)
{
    if (is_conflict_copy_of(client.database_path(), conflict.sidecar_path)) {
        auto copy = system::read_file_no_follow(conflict.sidecar_path, *seams.files);
        if (copy)
            return database_bytes(std::move(*copy), "the conflict copy " + system::path_text(conflict.sidecar_path));
        if (copy.error().os_code == ELOOP)
            return kdbxmill::fail(state_error(fmt::format("the conflict copy {} is a symbolic link; it is not read",
                                                          system::path_text(conflict.sidecar_path))));
    }
    RemoteFile remote = TRY(client.download());
    return database_bytes(std::move(remote.bytes), "the server's copy " + client.url().href());
}

Result<SyncOutcome, SyncError> resolve_with_theirs(const Client& client, SyncHost& host, SyncState& state,
                                                   const ConflictInfo& conflict, const SyncSeams& seams)
{
    const std::string time = store::backup_timestamp(*seams.clock);
    const std::vector<std::uint8_t> bytes = TRY(their_bytes(client, conflict, seams));
    if (host.vault_sha256() && !host.opens_with_key(bytes))
        return kdbxmill::fail(state_error("the conflict copy does not open with this database's key"));
    {
        const store::FileLock lock = TRY_WITH(store::lock_database(client.database_path(), *seams.files), SyncError::io);
        TRY_WITH(store::replace_database_file(client.database_path(), bytes, time, *seams.files), SyncError::io);
    }
    note_replacement(state, host, time);
    prune_backups(client, state.unverified_since, *seams.files);
    // Without a last sync the next pass compares both sides afresh.
    state.conflict.reset();
    state.last_sync.reset();
    TRY(save_sync_state(client.state_path(), state, *seams.files));
    retire_conflict_copy(client, conflict.sidecar_path, *seams.files, *seams.warnings);
    TRY(host.reload());
    return SyncOutcome::Resolved{};
}

Result<SyncOutcome, SyncError> resolve_with_mine(const Client& client, SyncState& state, const ConflictInfo& conflict,
                                                 const SyncSeams& seams)
{
    const auto local = TRY(read_if_present(client.database_path(), *seams.files));
    if (!local)
        return kdbxmill::fail(state_error(fmt::format("{} is missing", system::path_text(client.database_path()))));
    const std::optional<RemoteVersion> version = TRY(client.version());
    SyncOutcome outcome = TRY(upload_database(client, state, *local, version, seams));
    if (outcome == SyncOutcome::Uploaded{}) {
        state.conflict.reset();
        TRY(save_sync_state(client.state_path(), state, *seams.files));
        retire_conflict_copy(client, conflict.sidecar_path, *seams.files, *seams.warnings);
    }
    return outcome;
}

Result<SyncOutcome, SyncError> resolve_recorded(const Client& client, SyncHost& host, Resolution resolution,
                                                const SyncSeams& seams)
{
    SyncState state = TRY(load_sync_state(client.state_path(), *seams.files));
    if (!state.conflict)
        return SyncOutcome::NoOp{};
    const ConflictInfo conflict = *state.conflict;
    if (resolution == Resolution::Theirs)
        return resolve_with_theirs(client, host, state, conflict, seams);
    return resolve_with_mine(client, state, conflict, seams);
}

}  // namespace

Result<SyncOutcome, SyncError> resolve_conflict(const Client& client, SyncHost& host, Resolution resolution,
                                                SyncSeams seams)
{
    const store::FileLock lock = TRY(lock_state_dir(client.state_path(), *seams.files));
    auto result = resolve_recorded(client, host, resolution, seams);
    record_result(client, result, seams);
    return result;
}

}  // namespace tarnwick::sync
