#pragma once
// Putting a database's composite key into the quick-unlock store after its master password was
// entered: at an open, and after the open vault got a new master key.

#include <filesystem>
#include <vector>

#include "config/config.hpp"
#include "state/quick_unlock.hpp"

namespace tarnwick::app {

struct AppState;

// Counts the database as opened with its password in this run and, when the store can be used
// and the user chose quick unlock for it, keeps the key. A key that could not be kept is
// forgotten and the store's error answered.
UnlockResult remember_unlock_key(QuickUnlock& quick_unlock, const std::vector<config::DatabaseEntry>& databases,
                                 const std::filesystem::path& path, const kdbxmill::SecretKey32& key);

// After a master-key change of the open vault at `path`: stamps the password check and keeps the
// new key as remember_unlock_key does. Never fails its caller; trouble is one line on standard
// error. Nothing happens when `path` is not the open vault.
void store_unlock_key(AppState& state, const std::filesystem::path& path);

// "could not save config: {}" for a configuration error, on standard error.
void report_config_failure(const AppState& state, const config::ConfigError& error);
// "could not store the unlock key: {}" on standard error.
void report_store_failure(const UnlockError& error);

}  // namespace tarnwick::app
