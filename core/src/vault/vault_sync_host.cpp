#include "vault/vault_sync_host.hpp"

#include "system/path_parts.hpp"
#include "vault/change.hpp"
#include "vault/key_source.hpp"
#include "vault/merge_summary.hpp"

namespace tarnwick::vault {

namespace {

using kdbxmill::Database;
using kdbxmill::Result;
using sync::MergeRefusal;

MergeRefusal refusal_of(const VaultError& error)
{
    if (error.is<VaultError::WrongKey>())
        return MergeRefusal{MergeRefusal::Rekeyed{}};
    return MergeRefusal{MergeRefusal::Refused{error.message()}};
}

// The server's copy folded into the vault and saved, or the vault as it was.
Result<kdbxmill::MergeLog, VaultError> merge_into(OpenVault& vault, std::span<const std::uint8_t> remote)
{
    const Database copy = TRY_WITH(Database::parse(remote, copy_key(vault.key)), VaultError::from_open);
    return with_change(vault, [&copy](Database& db) -> Result<kdbxmill::MergeLog, VaultError> {
        if (copy.root != db.root)
            return kdbxmill::fail(VaultError{VaultError::Merge{"the remote copy is a different database (its root group differs)"}});
        return TRY_WITH(db.merge(copy), [](const kdbxmill::MergeError& error) {
            return VaultError{VaultError::Merge{error.message()}};
        });
    });
}

}  // namespace

VaultSyncHost::VaultSyncHost(SharedVault& shared, std::filesystem::path database, Hooks hooks)
    : shared_(shared), database_(std::move(database)), hooks_(std::move(hooks))
{
}

OpenVault* VaultSyncHost::this_database() const
{
    if (!shared_.vault || !system::same_components(shared_.vault->path, database_))
        return nullptr;
    return &*shared_.vault;
}

std::optional<std::string> VaultSyncHost::vault_sha256() const
{
    const std::lock_guard lock(shared_.mutex);
    const OpenVault* vault = this_database();
    if (!vault)
        return std::nullopt;
    return vault->file_sha256;
}

Result<sync::MergedRemote, MergeRefusal> VaultSyncHost::merge_remote(std::span<const std::uint8_t> remote)
{
    auto merged = merge_locked(remote);
    if (merged)
        changed();
    return merged;
}

Result<sync::MergedRemote, MergeRefusal> VaultSyncHost::merge_locked(std::span<const std::uint8_t> remote)
{
    const std::lock_guard lock(shared_.mutex);
    OpenVault* vault = this_database();
    if (!vault)
        return kdbxmill::fail(MergeRefusal{MergeRefusal::Unavailable{"the database is locked or another one is open"}});
    const kdbxmill::MergeLog log = TRY_WITH(merge_into(*vault, remote), refusal_of);
    // The engine uploads exactly what is on disk after the save.
    auto saved = system::read_file(vault->path, *vault->seams.files);
    if (!saved)
        return kdbxmill::fail(MergeRefusal{MergeRefusal::Refused{saved.error().message()}});
    return sync::MergedRemote{std::move(*saved), merge_summary(log)};
}

Result<void, sync::SyncError> VaultSyncHost::reload()
{
    std::optional<std::string> failure;
    {
        const std::lock_guard lock(shared_.mutex);
        if (OpenVault* vault = this_database()) {
            if (auto reloaded = vault->reload_if_changed(); !reloaded)
                failure = reloaded.error().message();
        }
    }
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
    kdbxmill::DatabaseKey key;
    {
        const std::lock_guard lock(shared_.mutex);
        const OpenVault* vault = this_database();
        if (!vault)
            return false;
        key = copy_key(vault->key);
    }
    return Database::parse(bytes, std::move(key)).has_value();
}

void VaultSyncHost::changed() const
{
    if (hooks_.vault_changed)
        hooks_.vault_changed();
}

void VaultSyncHost::lock_vault() const
{
    if (hooks_.lock_vault) {
        hooks_.lock_vault();
        return;
    }
    const std::lock_guard lock(shared_.mutex);
    if (this_database())
        shared_.vault.reset();
}

}  // namespace tarnwick::vault
