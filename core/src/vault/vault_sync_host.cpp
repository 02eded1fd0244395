/*
 * Connects a sync engine to the open vault. A remote copy is merged inside access_.change, and its
 * outcome comes back as the file bytes with a merge summary, or as a refusal sorted by cause. The
 * other calls give the file's hash, reopen the vault from disk and test bytes against the vault's
 * key. access_ answers with an empty result when it could not run the callback, so results here
 * have an outer layer for that and an inner one for the operation itself.
 */
#include "vault/vault_sync_host.hpp"

#include "vault/key_source.hpp"
#include "vault/merge_summary.hpp"

namespace tarnwick::vault {

namespace {

using kdbxmill::Database;
using kdbxmill::Result;
using sync::MergeRefusal;

// A key that does not fit is kept apart from other errors, which are passed on only as their
// message.
MergeRefusal refusal_of(const VaultError& error)
{
    if (error.is<VaultError::WrongKey>())
        return MergeRefusal{MergeRefusal::Rekeyed{}};
    return MergeRefusal{MergeRefusal::Refused{error.message()}};
}

// The server's copy folded into the vault's database, to be saved by the change protocol.
Result<kdbxmill::MergeLog, VaultError> merge_into(Database& db, const OpenVault& vault,
                                                  std::span<const std::uint8_t> remote)
{
    // The remote bytes are opened with a copy of the vault's own key, before anything in db is
    // touched.
    const Database copy = TRY_WITH(Database::parse(remote, copy_key(vault.key())), VaultError::from_open);
    if (copy.root != db.root)
        return kdbxmill::fail(VaultError{VaultError::Merge{"the remote copy is a different database (its root group differs)"}});
    return TRY_WITH(db.merge(copy), [](const kdbxmill::MergeError& error) {
        return VaultError{VaultError::Merge{error.message()}};
    });
}

}  // namespace

// The vault_changed hook is copied into access_ and then the whole of hooks is moved into hooks_.
// This relies on access_ being declared before hooks_, since members are initialised in
// declaration order.
VaultSyncHost::VaultSyncHost(SharedVault& shared, std::filesystem::path database, Hooks hooks)
    : access_(shared, {.changed = hooks.vault_changed}, std::move(database)), hooks_(std::move(hooks))
{
}

std::optional<std::string> VaultSyncHost::vault_sha256() const
{
    return access_.read([](const OpenVault& vault) { return vault.file_sha256(); });
}

Result<sync::MergedRemote, MergeRefusal> VaultSyncHost::merge_remote(std::span<const std::uint8_t> remote)
{
    auto merged = access_.change(
        [remote](Database& db, const OpenVault& vault) { return merge_into(db, vault, remote); });
    // The outer result is empty when the change never ran; the inner one holds the error of a
    // change that ran and failed.
    if (!merged)
        return kdbxmill::fail(MergeRefusal{MergeRefusal::Unavailable{"the database is locked or another one is open"}});
    if (!*merged)
        return kdbxmill::fail(refusal_of(merged->error()));
    // The engine uploads exactly what is on disk after the save.
    return sync::MergedRemote{std::move((*merged)->file), merge_summary((*merged)->value)};
}

Result<void, sync::SyncError> VaultSyncHost::reload()
{
    // The message is copied out so that the reload result is gone before lock_vault runs.
    std::optional<std::string> failure;
    if (auto reloaded = access_.reload(); reloaded && !*reloaded)
        failure = reloaded->error().message();
    if (failure) {
        lock_vault();
        return kdbxmill::fail(sync::SyncError{
            sync::SyncError::State{"the database was locked because it could not be reopened: " + *failure}});
    }
    changed();
    return {};
}

bool VaultSyncHost::opens_with_key(std::span<const std::uint8_t> bytes) const
{
    // Only the key copy is made inside the read; parsing happens after it has returned.
    std::optional<kdbxmill::DatabaseKey> key = access_.read([](const OpenVault& vault) { return copy_key(vault.key()); });
    if (!key)
        return false;
    return Database::parse(bytes, std::move(*key)).has_value();
}

void VaultSyncHost::changed() const
{
    if (hooks_.vault_changed)
        hooks_.vault_changed();
}

void VaultSyncHost::lock_vault()
{
    // With a hook set, locking is left entirely to it; access_ is locked directly only without
    // one.
    if (hooks_.lock_vault) {
        hooks_.lock_vault();
        return;
    }
    access_.lock();
}

}  // namespace tarnwick::vault
