#pragma once
// The sync engine's way to the open vault of one database: the engine's host built on the shared
// open vault. A server copy is merged into the vault through the change protocol, and the vault
// is reloaded after the engine replaced its file. For any other database, or none open, each
// operation gives its fixed answer.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "sync/sync_error.hpp"
#include "sync/sync_host.hpp"
#include "util/result.hpp"
#include "vault/shared_vault.hpp"
#include "vault/vault_access.hpp"

namespace tarnwick::vault {

class VaultSyncHost final : public sync::SyncHost {
public:
    // Both run on the pass's thread without the vault's mutex.
    struct Hooks {
        // The open vault took in a merge or a reload (and after a reload with another database
        // or none open): for the front-end to redraw.
        std::function<void()> vault_changed;
        // Locks the vault whose file could not be reopened; by default it is dropped.
        std::function<void()> lock_vault;
    };

    // The shared vault must outlive the host. The open vault is this database when its path has
    // the same components as `database`.
    VaultSyncHost(SharedVault& shared, std::filesystem::path database, Hooks hooks = {});

    std::optional<std::string> vault_sha256() const override;
    // The server's copy opened with a copy of the vault's key outside the vault's mutex (refused
    // before any key derivation when its header asks for more than the ceiling of kdf_ceiling.hpp
    // allows), then under the mutex merged in under the change protocol; the answer holds the file
    // the save wrote. Unavailable when this database is not open, Rekeyed when the copy (or the local file,
    // reloaded first) does not open with the key, Refused with the failure's text otherwise.
    kdbxmill::Result<sync::MergedRemote, sync::MergeRefusal> merge_remote(std::span<const std::uint8_t> remote) override;
    // Reloads the vault when its file changed. When the file cannot be reopened the vault is
    // locked and the answer is SyncError::State "the database was locked because it could not be
    // reopened: {}".
    kdbxmill::Result<void, sync::SyncError> reload() override;
    // Opens the bytes with a copy of the vault's key, outside the vault's mutex; false without
    // deriving anything when their header asks for more than the ceiling allows.
    bool opens_with_key(std::span<const std::uint8_t> bytes) const override;

private:
    void changed() const;
    void lock_vault();

    VaultAccess access_;  // bound to this database
    Hooks hooks_;
};

}  // namespace tarnwick::vault
