#include "sync/upload.hpp"

#include <cstdio>

#include <fmt/format.h>

#include "store/digest.hpp"
#include "sync/remote_names.hpp"
#include "sync/state_file.hpp"
#include "store/time_text.hpp"

namespace tarnwick::sync {

namespace {

using kdbxmill::Result;

// A name read from the state file that must not be deleted on the server: the database's own
// name, or one this program never makes beside it.
template <class IsOwn>
bool is_foreign(const Client& client, std::string_view field, const std::string& name, IsOwn is_own,
                const system::Warnings& warnings)
{
    const std::string file_name = client.file_name();
    if (name != file_name && is_own(file_name, name))
        return false;
    warnings.warn(fmt::format("dropped {:?} from the sync state's {}: not a name this program makes beside {}", name,
                              field, file_name));
    return true;
}

void forget_moved_aside(SyncState& state)
{
    state.moved_aside.reset();
    state.moved_aside_sha256.reset();
}

bool same_version(const std::optional<RemoteVersion>& current, const std::optional<ExpectedRemote>& expected)
{
    return current.has_value() == expected.has_value() && (!current || current->value == expected->version.value);
}

// Whether the file under the backup name is the copy the caller expected: a strong ETag equal to
// the expected one says so, else the digest of its bytes. A file another client uploaded after
// the HEAD can stand there, moved aside unseen, when the version had no strong ETag or the server
// ignored the If-Match. The ETag counts only when both readings of it were settled: a file
// written within the same second as the expected one can carry the same ETag.
Result<bool, SyncError> moved_copy_is_expected(const Client& client, const url::Url& backup,
                                               const RemoteVersion& current, const ExpectedRemote& expected)
{
    if (expected.version.strong_etag && expected.version.settled && current.settled) {
        const std::optional<RemoteVersion> moved = TRY(client.version(backup));
        if (moved && moved->strong_etag == expected.version.strong_etag)
            return true;
        if (!expected.sha256)
            return false;
    }
    if (!expected.sha256)
        return true;
    const RemoteFile moved = TRY(client.download(backup));
    return store::sha256_hex(moved.bytes) == *expected.sha256;
}

// The server's current file moved to the backup name, which is recorded first, and checked to be
// the expected copy. False when the server refused because the file changed since `current`
// (If-Match), or when another file had taken its place: that one is moved back first, so that
// the next attempt merges it.
Result<bool, SyncError> move_aside(const Client& client, SyncState& state, const RemoteVersion& current,
                                   const ExpectedRemote& expected, std::string_view time_text, const SyncSeams& seams)
{
    const std::string backup_name = remote_backup_name(client.file_name(), time_text);
    const url::Url backup = TRY(client.sibling_url(backup_name));
    state.remote_backups.push_back(backup_name);
    // Recorded before the move: a server can answer an error after the rename was done.
    if (expected.sha256) {
        state.moved_aside = backup_name;
        state.moved_aside_sha256 = expected.sha256;
    }
    TRY(save_sync_state(client.state_path(), state, *seams.files));
    const bool moved = current.strong_etag ? TRY(client.move_if_match(client.url(), backup, *current.strong_etag))
                                           : TRY(client.move_to(client.url(), backup, true));
    if (!moved || TRY(moved_copy_is_expected(client, backup, current, expected))) {
        forget_moved_aside(state);
        return moved;
    }
    // Without overwriting. Should yet another upload have landed meanwhile, the record stays, and
    // the next attempt merges this copy before anything else.
    if (TRY(client.move_to(backup, client.url(), false)))
        forget_moved_aside(state);
    return false;
}

// Deletes the oldest backups beyond the count; the first failure stops the pruning and is
// dropped. Names that are not this database's backups leave the list without a request.
Result<void, SyncError> prune_remote_backups(const Client& client, SyncState& state, const SyncSeams& seams)
{
    std::vector<std::string>& names = state.remote_backups;
    const std::size_t listed = names.size();
    std::erase_if(names, [&](const std::string& name) {
        return is_foreign(client, "remote_backups", name, is_remote_backup_name, *seams.warnings);
    });
    while (names.size() > client.backups_to_keep()) {
        const auto oldest = client.sibling_url(names.front());
        if (!oldest || !client.delete_file(*oldest))
            break;
        names.erase(names.begin());
    }
    if (names.size() != listed)
        TRY(save_sync_state(client.state_path(), state, *seams.files));
    return {};
}

}  // namespace

Result<SyncOutcome, SyncError> upload_database(const Client& client, SyncState& state,
                                               std::span<const std::uint8_t> bytes,
                                               const std::optional<ExpectedRemote>& expected, SyncSeams seams)
{
    TRY(clean_pending_upload(client, state, seams));
    const std::string time = store::backup_timestamp(*seams.clock);
    const std::string digest = store::sha256_hex(bytes);
    const std::string temporary_name = temporary_upload_name(client.file_name(), time, digest);
    const url::Url temporary = TRY(client.sibling_url(temporary_name));
    state.pending_upload = temporary_name;
    TRY(save_sync_state(client.state_path(), state, *seams.files));
    TRY(client.put(temporary, bytes));

    const std::optional<RemoteVersion> current = TRY(client.version());
    if (!same_version(current, expected))
        return abandon_upload(client, state, temporary, seams);
    if (current && !TRY(move_aside(client, state, *current, *expected, time, seams)))
        return abandon_upload(client, state, temporary, seams);
    if (!TRY(client.move_to(temporary, client.url(), false)))
        return abandon_upload(client, state, temporary, seams);
    state.pending_upload.reset();

    // Another client's upload can land between the final move and this HEAD, so the version read
    // here is not known to name these bytes: the next pass compares them before it trusts it.
    const std::optional<RemoteVersion> uploaded = TRY(client.version());
    if (!uploaded)
        return kdbxmill::fail(SyncError{SyncError::NoVersion{client.url().href()}});
    state.last_sync = SyncRecord{.remote_version = uploaded->value, .local_sha256 = digest, .synced_at = time};
    state.unconfirmed_version = uploaded->value;
    TRY(save_sync_state(client.state_path(), state, *seams.files));
    TRY(prune_remote_backups(client, state, seams));
    return SyncOutcome::Uploaded{};
}

Result<SyncOutcome, SyncError> abandon_upload(const Client& client, SyncState& state, const url::Url& temporary,
                                              SyncSeams seams)
{
    TRY(client.delete_file(temporary));
    state.pending_upload.reset();
    TRY(save_sync_state(client.state_path(), state, *seams.files));
    return SyncOutcome::Raced{};
}

Result<void, SyncError> clean_pending_upload(const Client& client, SyncState& state, SyncSeams seams)
{
    const std::optional<std::string> name = std::exchange(state.pending_upload, std::nullopt);
    if (!name)
        return {};
    if (!is_foreign(client, "pending_upload", *name, is_temporary_upload_name, *seams.warnings)) {
        // A name that cannot be made into an address is forgotten like a foreign one.
        if (const auto temporary = client.sibling_url(*name))
            TRY(client.delete_file(*temporary));
    }
    return save_sync_state(client.state_path(), state, *seams.files);
}

}  // namespace tarnwick::sync
