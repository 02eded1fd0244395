#include "vault/vault_sync_host.hpp"

#include "system/path_parts.hpp"
#include "vault/change.hpp"
#include "vault/kdf_ceiling.hpp"
#include "vault/key_source.hpp"
#include "vault/merge_summary.hpp"

namespace tarnwick::vault {

namespace {

using kdbxmill::Database;
using kdbxmill::Result;
using sync::MergeRefusal;

MergeRefusal unavailable()
{
    return MergeRefusal{MergeRefusal::Unavailable{"the database is locked or another one is open"}};
}

MergeRefusal refusal_of(const VaultError& error)
{
    if (error.is<VaultError::WrongKey>())
        return MergeRefusal{MergeRefusal::Rekeyed{}};
    return MergeRefusal{MergeRefusal::Refused{error.message()}};
}

// The bytes opened with the key, unless their header asks for a key derivation past the ceiling
// set by the open database's own: then nothing is derived.
Result<Database, VaultError> open_within_ceiling(std::span<const std::uint8_t> bytes, kdbxmill::DatabaseKey key,
                                                 const kdbxmill::KdfConfig& open_kdf)
{
    const kdbxmill::KdfConfig asked = TRY_WITH(kdbxmill::probe_kdf(bytes), VaultError::from_open);
    if (auto reason = kdf_over_ceiling(asked, open_kdf))
        return kdbxmill::fail(VaultError{VaultError::Message{
            "the copy asks for a costlier key derivation than this database allows: " + *reason}});
    return TRY_WITH(Database::parse(bytes, std::move(key)), VaultError::from_open);
}

// The server's copy folded into the vault and saved, or the vault as it was.
Result<kdbxmill::MergeLog, VaultError> merge_into(OpenVault& vault, const Database& copy)
{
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

std::optional<VaultSyncHost::KeyCopy> VaultSyncHost::copy_vault_key() const
{
    const std::lock_guard lock(shared_.mutex);
    const OpenVault* vault = this_database();
    if (!vault)
        return std::nullopt;
    return KeyCopy{copy_key(vault->key), vault->db.config.kdf};
}

// The copy is opened before the vault's mutex is taken: its key derivation takes as long as the
// file asks (within the ceiling), and every command waits for the mutex.
Result<sync::MergedRemote, MergeRefusal> VaultSyncHost::merge_remote(std::span<const std::uint8_t> remote)
{
    std::optional<KeyCopy> key = copy_vault_key();
    if (!key)
        return kdbxmill::fail(unavailable());
    const Database copy = TRY_WITH(open_within_ceiling(remote, std::move(key->key), key->kdf), refusal_of);
    auto merged = merge_locked(copy);
    if (merged)
        changed();
    return merged;
}

Result<sync::MergedRemote, MergeRefusal> VaultSyncHost::merge_locked(const Database& copy)
{
    const std::lock_guard lock(shared_.mutex);
    OpenVault* vault = this_database();
    // Locked, or another database opened, while the copy was being opened.
    if (!vault)
        return kdbxmill::fail(unavailable());
    const kdbxmill::MergeLog log = TRY_WITH(merge_into(*vault, copy), refusal_of);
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
    std::optional<KeyCopy> key = copy_vault_key();
    if (!key)
        return false;
    return open_within_ceiling(bytes, std::move(key->key), key->kdf).has_value();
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
