/*
 * Builds one database's sync host on the application's shared vault, with hooks that keep plain
 * references to the handle and its state, so both must outlive the host.
 */
#include "sync/app_sync_host.hpp"

#include "app/app_handle.hpp"
#include "unlock/vault_lifecycle.hpp"
#include "vault/open/vault_sync_host.hpp"

namespace tarnwick::app {

std::shared_ptr<sync::SyncHost> make_app_sync_host(AppHandle& app, const std::filesystem::path& path)
{
    AppState& state = app.state();
    vault::VaultSyncHost::Hooks hooks{
        .vault_changed = [&app] { app.shell().emit("vault-changed", "null"); },
        .lock_vault = [&app, &state] { lock_vault(app, state); },
    };
    return std::make_shared<vault::VaultSyncHost>(state.vault, path, std::move(hooks));
}

}  // namespace tarnwick::app
