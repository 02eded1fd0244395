#include "vault/open/vault_sync_host.hpp"

#include "format/keys/key_clone.hpp"
#include "store/digest.hpp"
#include "vault/open/kdf_ceiling.hpp"
#include "vault/open/key_source.hpp"
#include "vault/open/merge_summary.hpp"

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

struct KeyCopy {
    kdbxmill::DatabaseKey key;
    kdbxmill::KdfConfig kdf;  // the open database's own
    const system::Clock* clock;
};

MergeRefusal unavailable()
{
    return MergeRefusal{MergeRefusal::Unavailable{"the database is locked or another one is open"}};
}

// The bytes opened with the key, unless their header asks for a key derivation past the ceiling
// set by the open database's own: then nothing is derived.
Result<Database, VaultError> open_within_ceiling(std::span<const std::uint8_t> bytes, KeyCopy key)
{
    const kdbxmill::KdfConfig asked = TRY_WITH(kdbxmill::probe_kdf(bytes), VaultError::from_open);
    if (auto reason = kdf_over_ceiling(asked, key.kdf))
        return kdbxmill::fail(VaultError{VaultError::Message{
            "the copy asks for a costlier key derivation than this database allows: " + *reason}});
    return TRY_WITH(Database::parse(bytes, std::move(key.key), *key.clock), VaultError::from_open);
}

// The server's copy (already opened) folded into the vault's database, to be saved by the change
// protocol.
Result<kdbxmill::MergeLog, VaultError> merge_into(Database& db, const Database& copy)
{
    if (copy.root != db.root)
        return kdbxmill::fail(VaultError{VaultError::Merge{"the remote copy is a different database (its root group differs)"}});
    return TRY_WITH(db.merge(copy), [](const kdbxmill::MergeError& error) {
        return VaultError{VaultError::Merge{error.message()}};
    });
}

}  // namespace

VaultSyncHost::VaultSyncHost(SharedVault& shared, std::filesystem::path database, Hooks hooks)
    : access_(shared, {.changed = hooks.vault_changed}, std::move(database)), hooks_(std::move(hooks))
{
}

std::optional<std::string> VaultSyncHost::vault_sha256() const
{
    return access_.read([](const OpenVault& vault) { return vault.file_sha256(); });
}

namespace {

std::optional<KeyCopy> copy_vault_key(const VaultAccess& access)
{
    return access.read([](const OpenVault& vault) {
        return KeyCopy{kdbxmill::clone_key(vault.key()), vault.database().config.kdf, vault.seams().clock};
    });
}

}  // namespace

// The copy is opened before the vault's mutex is taken: its key derivation takes as long as the
// file asks (within the ceiling), and every command waits for the mutex.
Result<sync::MergedRemote, MergeRefusal> VaultSyncHost::merge_remote(std::span<const std::uint8_t> remote)
{
    std::optional<KeyCopy> key = copy_vault_key(access_);
    if (!key)
        return kdbxmill::fail(unavailable());
    const Database copy = TRY_WITH(open_within_ceiling(remote, std::move(*key)), refusal_of);
    // Locked, or another database opened, while the copy was being opened: nothing is merged.
    auto merged = access_.change([&copy](Database& db, const OpenVault&) { return merge_into(db, copy); });
    if (!merged)
        return kdbxmill::fail(unavailable());
    if (!*merged)
        return kdbxmill::fail(refusal_of(merged->error()));
    // The engine uploads exactly what is on disk after the save.
    return sync::MergedRemote{std::move((*merged)->file), merge_summary((*merged)->value)};
}

Result<void, sync::SyncError> VaultSyncHost::reload()
{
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
    std::optional<KeyCopy> key = copy_vault_key(access_);
    if (!key)
        return false;
    auto composite = key->key.composite_key();
    auto opened = open_within_ceiling(bytes, std::move(*key));
    if (!opened || !composite)
        return false;
    // The engine asks before it puts the bytes in the file's place and reloads: the reload takes
    // this copy instead of opening them again.
    OpenedCopy copy{store::sha256_hex(bytes), std::move(*composite), std::move(*opened)};
    access_.read([&copy](const OpenVault& vault) {
        vault.keep_opened_copy(std::move(copy));
        return true;
    });
    return true;
}

void VaultSyncHost::changed() const
{
    if (hooks_.vault_changed)
        hooks_.vault_changed();
}

void VaultSyncHost::lock_vault()
{
    if (hooks_.lock_vault) {
        hooks_.lock_vault();
        return;
    }
    access_.lock();
}

}  // namespace tarnwick::vault
