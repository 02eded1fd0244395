#include "sync/sync_pass.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "format/database_file.hpp"
#include "sync/backup_pruning.hpp"
#include "sync/conflict_copies.hpp"
#include "sync/conflict_resolution.hpp"
#include "store/database_file_replacement.hpp"
#include "store/digest.hpp"
#include "store/file_lock.hpp"
#include "sync/merge_log.hpp"
#include "sync/record_result.hpp"
#include "sync/remote_names.hpp"
#include "sync/replacement_vetting.hpp"
#include "sync/state_file.hpp"
#include "store/time_text.hpp"
#include "sync/state_lock.hpp"
#include "sync/upload.hpp"

namespace tarnwick::sync {

namespace {

using kdbxmill::Result;
using Bytes = std::vector<std::uint8_t>;

constexpr int attempts_per_pass = 3;

// How long the server's address must have been found empty before a database that synced before
// is uploaded into it: see empty_for_long.
constexpr std::int64_t empty_address_seconds = 10;

// The local side as an attempt found it: the file's bytes and digest, none when there is no file.
struct LocalFile {
    std::optional<Bytes> bytes;
    std::optional<std::string> digest;
};

enum class Branch { Nothing, Upload, Download, CompareAndMerge };

Branch decide(const LocalFile& local, const SyncState& state, const std::optional<RemoteVersion>& remote)
{
    const std::optional<SyncRecord>& last_sync = state.last_sync;
    if (!local.digest)
        return remote ? Branch::Download : Branch::Nothing;
    if (!remote)
        return Branch::Upload;
    if (!last_sync)
        return Branch::CompareAndMerge;
    const bool local_changed = *local.digest != last_sync->local_sha256;
    // A recorded version that does not prove the bytes (read after this side's own upload, or
    // within the second of a change) counts as a change until the bytes are compared.
    const bool remote_changed =
        remote->value != last_sync->remote_version || state.unconfirmed_version == last_sync->remote_version;
    if (local_changed && remote_changed)
        return Branch::CompareAndMerge;
    if (local_changed)
        return Branch::Upload;
    return remote_changed ? Branch::Download : Branch::Nothing;
}

bool same_bytes(const std::optional<Bytes>& local, const Bytes& remote)
{
    return local && std::ranges::equal(*local, remote);
}

// A version read within the second of the file's last change can name another file written in the
// same second: recorded so, it is compared by bytes again on the next pass.
std::optional<std::string> unconfirmed(const RemoteVersion& version)
{
    return version.settled ? std::nullopt : std::optional(version.value);
}

std::optional<std::string> digest_of(const std::optional<Bytes>& bytes)
{
    if (!bytes)
        return std::nullopt;
    return store::sha256_hex(*bytes);
}

// Apache takes a file's size and version from its path before it opens it: a file moved into place
// between the two is sent cut to the old file's size, under the old file's version. A copy that
// will not open (or that nothing can open) is taken for what the server holds only while the
// server still names the version it came under; otherwise another upload raced the download.
Result<bool, SyncError> still_served(const Client& client, const RemoteVersion& version)
{
    const std::optional<RemoteVersion> now = TRY(client.version());
    return now && now->value == version.value;
}

// The server's copy in place of the local file, unless the file changed since the attempt read it
// (Raced) or the copy has another master key than the open vault (a rekeyed conflict copy).
Result<SyncOutcome, SyncError> download_branch(const Client& client, SyncHost& host, SyncState& state,
                                               const LocalFile& local, const SyncSeams& seams)
{
    const RemoteFile remote = TRY(client.download());
    // Replacing the file with itself would only add a backup and a reload; the record suffices.
    if (same_bytes(local.bytes, remote.bytes))
        return record_synced(client, state, *local.bytes, remote.version, seams);
    if (host.vault_sha256() && !host.opens_with_key(remote.bytes)) {
        if (!TRY(still_served(client, remote.version)))
            return SyncOutcome::Raced{};
        return write_conflict_copy(client, state, remote.bytes, true, seams);
    }
    // With no vault open nothing can check the copy: it takes the file's place only while the
    // server still names its version.
    if (!host.vault_sha256() && !TRY(still_served(client, remote.version)))
        return SyncOutcome::Raced{};
    const std::string time = store::backup_timestamp(*seams.clock);
    {
        const store::FileLock lock = TRY_WITH(store::lock_database(client.database_path(), *seams.files), SyncError::io);
        const auto again = TRY(read_if_present(client.database_path(), *seams.files));
        if (digest_of(again) != local.digest)
            return SyncOutcome::Raced{};
        // Whatever else a server may answer (an error page, a folder listing) never takes the
        // file's place.
        if (!kdbxmill::has_kdbx_signature(remote.bytes))
            return kdbxmill::fail(SyncError{SyncError::NotDatabase{"the server's copy " + client.url().href()}});
        TRY_WITH(store::replace_database_file(client.database_path(), remote.bytes, time, *seams.files), SyncError::io);
    }
    note_replacement(state, host, time);
    state.last_sync =
        SyncRecord{.remote_version = remote.version.value, .local_sha256 = store::sha256_hex(remote.bytes), .synced_at = time};
    state.unconfirmed_version = unconfirmed(remote.version);
    TRY(save_sync_state(client.state_path(), state, *seams.files));
    prune_backups(client, state.unverified_since, *seams.files);
    TRY(host.reload());
    return SyncOutcome::Downloaded{};
}

// The host's refusal to merge: a conflict copy, or the pass deferred until a vault is open.
Result<SyncOutcome, SyncError> keep_unmerged(const Client& client, SyncState& state, const Bytes& remote,
                                             const MergeRefusal& refusal, const SyncSeams& seams)
{
    if (const auto* unavailable = refusal.get<MergeRefusal::Unavailable>())
        return kdbxmill::fail(SyncError{SyncError::Unavailable{unavailable->text}});
    return write_conflict_copy(client, state, remote, refusal.code() == MergeRefusal::Code::Rekeyed, seams);
}

// A server copy an earlier attempt moved aside and did not finish checking: when it is not the
// copy that attempt had merged, it holds another computer's upload, perhaps its only copy. It
// goes back into place, or, should the address be taken meanwhile, is merged here; either way
// the rest of the attempt sees its changes. Answers an outcome only when that copy became a
// conflict copy.
Result<std::optional<SyncOutcome>, SyncError> settle_moved_aside(const Client& client, SyncHost& host,
                                                                 SyncState& state, const SyncSeams& seams)
{
    if (!state.moved_aside)
        return std::nullopt;
    const std::string name = *state.moved_aside;
    const std::optional<std::string> digest = state.moved_aside_sha256;
    state.moved_aside.reset();
    state.moved_aside_sha256.reset();
    const auto backup = client.sibling_url(name);
    // A name that is not one of this database's backups is forgotten without a request.
    if (backup && is_remote_backup_name(client.file_name(), name) && TRY(client.version(*backup))) {
        const RemoteFile moved = TRY(client.download(*backup));
        if (store::sha256_hex(moved.bytes) != digest && !TRY(client.move_to(*backup, client.url(), false))) {
            auto merged = host.merge_remote(moved.bytes);
            if (!merged)
                return keep_unmerged(client, state, moved.bytes, merged.error(), seams);
        }
    }
    TRY(save_sync_state(client.state_path(), state, *seams.files));
    return std::nullopt;
}

Result<SyncOutcome, SyncError> merge_branch(const Client& client, SyncHost& host, SyncState& state,
                                            const LocalFile& local, const SyncSeams& seams)
{
    const RemoteFile remote = TRY(client.download());
    if (same_bytes(local.bytes, remote.bytes))
        return record_synced(client, state, *local.bytes, remote.version, seams);
    const std::string remote_digest = store::sha256_hex(remote.bytes);
    // The server still holds the bytes of the last sync (its version was only unconfirmed): there
    // is nothing of it to merge, and the local change goes up as it is.
    if (state.last_sync && state.last_sync->local_sha256 == remote_digest)
        return upload_database(client, state, *local.bytes, ExpectedRemote(remote.version, remote_digest), seams);
    auto merged = host.merge_remote(remote.bytes);
    if (!merged) {
        if (!merged.error().get<MergeRefusal::Unavailable>() && !TRY(still_served(client, remote.version)))
            return SyncOutcome::Raced{};
        return keep_unmerged(client, state, remote.bytes, merged.error(), seams);
    }
    const std::string time = store::backup_timestamp(*seams.clock);
    const SyncOutcome uploaded =
        TRY(upload_database(client, state, merged->bytes, ExpectedRemote(remote.version, remote_digest), seams));
    // The local file holds the merge already: the next attempt sees it as a local change.
    if (uploaded == SyncOutcome::Raced{})
        return uploaded;
    // A merge stands even when its report cannot be written.
    (void)append_merge_log(merge_log_path(client.state_path()), time, remote.version.value, merged->summary,
                           *seams.files);
    return SyncOutcome::Merged{std::move(merged->summary)};
}

// The local change over the copy of the last sync, which the server still holds under the same
// version (or no file at all): the copy moved aside is checked against that sync's digest.
Result<SyncOutcome, SyncError> upload_branch(const Client& client, SyncState& state, const LocalFile& local,
                                             const std::optional<RemoteVersion>& remote, const SyncSeams& seams)
{
    std::optional<ExpectedRemote> expected;
    if (remote)
        expected = ExpectedRemote(*remote, state.last_sync->local_sha256);
    return upload_database(client, state, *local.bytes, expected, seams);
}

Result<LocalFile, SyncError> read_local(const Client& client, const SyncSeams& seams)
{
    LocalFile local;
    local.bytes = TRY(read_if_present(client.database_path(), *seams.files));
    local.digest = digest_of(local.bytes);
    return local;
}

// Whether the server's address, found empty, has been so since an earlier attempt at least
// empty_address_seconds ago; the first finding is recorded. An upload moves the server's file
// aside before it moves its own into place, so an empty address most often means another
// computer's upload is under way. Moving a file there then cannot be guarded: Apache's mod_dav
// checks "Overwrite: F" before its rename, not with it, so two moves into the empty address can
// both succeed, the later replacing the earlier unseen and unmerged, and the side whose upload
// vanished downloads the other's copy over its own. A file deleted on the server is still put
// back, a little later.
Result<bool, SyncError> empty_for_long(const Client& client, SyncState& state, const SyncSeams& seams)
{
    const kdbxmill::Timestamp now = seams.clock->now();
    if (state.missing_since) {
        const std::optional<kdbxmill::Timestamp> since = store::parse_time_text(*state.missing_since);
        // A clock set back starts the wait again.
        if (since && *since <= now)
            return now.unix_seconds() - since->unix_seconds() >= empty_address_seconds;
    }
    state.missing_since = store::time_text(now);
    TRY(save_sync_state(client.state_path(), state, *seams.files));
    return false;
}

Result<SyncOutcome, SyncError> sync_attempt(const Client& client, SyncHost& host, const SyncSeams& seams)
{
    SyncState state = TRY(load_sync_state(client.state_path(), *seams.files));
    TRY(clean_pending_upload(client, state, seams));
    if (state.conflict)
        return SyncOutcome::ConflictPending{};
    if (std::optional<SyncOutcome> kept = TRY(settle_moved_aside(client, host, state, seams)))
        return *kept;
    const LocalFile local = TRY(read_local(client, seams));
    // The vault is brought in step with the file; the attempt goes on with the bytes read above.
    if (const auto vault = host.vault_sha256(); vault && local.digest && *vault != *local.digest)
        TRY(host.reload());
    const std::optional<RemoteVersion> remote = TRY(client.version());
    if (remote && state.missing_since) {
        state.missing_since.reset();
        TRY(save_sync_state(client.state_path(), state, *seams.files));
    }
    if (!remote && local.digest && state.last_sync) {
        if (!TRY(empty_for_long(client, state, seams)))
            return SyncOutcome::Raced{};
        // Saved with the upload's first record: a mark left behind would let a later pass that
        // finds another upload under way move its file in at once.
        state.missing_since.reset();
    }
    switch (decide(local, state, remote)) {
    case Branch::Nothing: return SyncOutcome::NoOp{};
    case Branch::Upload: return upload_branch(client, state, local, remote, seams);
    case Branch::Download: return download_branch(client, host, state, local, seams);
    case Branch::CompareAndMerge: return merge_branch(client, host, state, local, seams);
    }
    return SyncOutcome::NoOp{};
}

}  // namespace

Result<SyncOutcome, SyncError> run_sync(const Client& client, SyncHost& host, SyncRequest request, SyncSeams seams)
{
    if (const std::optional<Resolution> resolution = resolution_of(request))
        return resolve_conflict(client, host, *resolution, seams);
    return sync_pass(client, host, seams);
}

Result<SyncOutcome, SyncError> sync_pass(const Client& client, SyncHost& host, SyncSeams seams)
{
    const std::optional<store::FileLock> lock = TRY(try_lock_state_dir(client.state_path(), *seams.files));
    if (!lock)
        return SyncOutcome::Busy{};
    Result<SyncOutcome, SyncError> result = SyncOutcome::Raced{};
    for (int attempt = 0; attempt < attempts_per_pass; ++attempt) {
        result = sync_attempt(client, host, seams);
        if (!result || *result != SyncOutcome::Raced{})
            break;
    }
    record_result(client, result, seams);
    return result;
}

Result<SyncOutcome, SyncError> record_synced(const Client& client, SyncState& state,
                                             std::span<const std::uint8_t> local_bytes, const RemoteVersion& version,
                                             SyncSeams seams)
{
    state.last_sync = SyncRecord{
        .remote_version = version.value, .local_sha256 = store::sha256_hex(local_bytes),
        .synced_at = store::backup_timestamp(*seams.clock)};
    state.unconfirmed_version = unconfirmed(version);
    TRY(save_sync_state(client.state_path(), state, *seams.files));
    return SyncOutcome::StateRecorded{};
}

}  // namespace tarnwick::sync
