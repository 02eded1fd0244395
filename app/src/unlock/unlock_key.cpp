/*
 * Moves a vault's composite key into the quick-unlock store and stamps the password check in the
 * configuration. store_unlock_key copies the key out of the open vault, then takes the config
 * mutex and calls remember_unlock_key from inside the configuration change, so the user's choice
 * is read from the entries being changed. Its failures end as lines on standard error.
 */
#include "unlock/unlock_key.hpp"

#include <algorithm>
#include <cstdio>

#include <fmt/format.h>

#include "config/config_writer.hpp"
#include "config/remembered_databases.hpp"
#include "state/app_state.hpp"
#include "store/time_text.hpp"
#include "system/path_text.hpp"
#include "vault/vault_access.hpp"

namespace tarnwick::app {

void report_config_failure(const AppState& state, const config::ConfigError& error)
{
    fmt::print(stderr, "could not save config: {}\n",
               fmt::format("{}: {}", system::path_text(state.config_path), error.message()));
}

void report_store_failure(const UnlockError& error)
{
    fmt::print(stderr, "could not store the unlock key: {}\n", error.message());
}

UnlockResult remember_unlock_key(QuickUnlock& quick_unlock, const std::vector<config::DatabaseEntry>& databases,
                                 const std::filesystem::path& path, const kdbxmill::SecretKey32& key)
{
    // Counted before the store is asked, so an unusable store or a declined choice still leaves
    // the database marked as opened.
    quick_unlock.opened_this_run.with([&](PathSet& opened) { opened.insert(path); });
    if (quick_unlock.store->unavailable())
        return {};
    const auto entry = std::find_if(databases.begin(), databases.end(), [&](const config::DatabaseEntry& database) {
        return config::same_database_path(database.path, path);
    });
    if (entry == databases.end() || entry->quick_unlock != true)
        return {};
    if (auto stored = quick_unlock.store->store(path, key); !stored) {
        (void)quick_unlock.store->forget(path);
        return stored;
    }
    return {};
}

void store_unlock_key(AppState& state, const std::filesystem::path& path)
{
    std::optional<kdbxmill::SecretKey32> key;
    vault::VaultAccess(state.vault, {}, path).read([&](const vault::OpenVault& open) {
        if (auto derived = vault::open_vault_composite_key(open))
            key = *derived;
        return true;
    });
    if (!key)
        return;
    UnlockResult remembered;
    const std::lock_guard config_lock(state.config.mutex);
    auto changed = config::change_config(
        state.config_path, state.config.value,
        [&](config::Config& loaded) {
            loaded.set_password_checked(path, store::backup_timestamp(state.clock));
            remembered = remember_unlock_key(state.quick_unlock, loaded.database, path, *key);
        },
        state.clock);
    // When both went wrong, only the configuration error is printed.
    if (!changed)
        report_config_failure(state, changed.error());
    else if (!remembered)
        report_store_failure(remembered.error());
}

}  // namespace tarnwick::app
