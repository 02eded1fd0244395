#pragma once
// The remote operations beneath the sync commands: a remote registered or changed across the
// keyring, its state file and its configuration entry (add_remote), put back after a failed
// download (restore_remote), a database downloaded from its remote (download_remote), the
// engine's client of one database (sync_job_for) and one pass of it now (sync_database_now), and
// why a master-password change must wait for the server.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "config/config.hpp"
#include "sync/keyring.hpp"
#include "sync/sync_state.hpp"
#include "sync/sync_status.hpp"
#include "sync/unsynced.hpp"
#include "sync/webdav_client.hpp"
#include "util/result.hpp"
#include "util/secret.hpp"

namespace tarnwick::app {

class AppHandle;
struct AppState;

struct RemoteCredentials {
    std::string username;
    std::string remote_url;
    kdbxmill::SecretText password;
};

// A database's remote as it was before add_remote changed it.
struct RemoteSnapshot {
    std::optional<config::DatabaseEntry> entry;
    std::optional<sync::SyncState> state;
    std::optional<RemoteCredentials> credentials;
};

kdbxmill::Result<void, std::string> add_remote(AppHandle& app, const std::filesystem::path& path,
                                               std::string_view typed_address, const std::string& username,
                                               std::optional<kdbxmill::SecretText> password);
void restore_remote(AppHandle& app, const std::filesystem::path& path, const std::string& username,
                    const std::string& address, std::optional<kdbxmill::SecretText> previous_password,
                    const RemoteSnapshot& snapshot);
// The remote registered for the new file at `path` and its database downloaded there in one
// pass; on any failure the remote, its password and the state file are put back as they were.
kdbxmill::Result<void, std::string> download_remote(AppHandle& app, const std::filesystem::path& path,
                                                    const std::string& address, const std::string& username,
                                                    kdbxmill::SecretText password);
// None when the database has no remote.
kdbxmill::Result<std::optional<std::shared_ptr<const sync::Client>>, std::string> sync_job_for(
    AppHandle& app, const std::filesystem::path& path);
// One pass now, with the database's worker out of the way; the worker is started again after.
kdbxmill::Result<sync::SyncStatus, std::string> sync_database_now(AppHandle& app, const std::filesystem::path& path);
// Why a master-password change must wait for the server, if it must.
std::optional<std::string> password_sync_refusal(const sync::SyncStatus& status, sync::Unsynced unsynced);

// The remote's password kept in the keyring under the account.
kdbxmill::Result<kdbxmill::SecretText, KeyringFailure> remote_password(AppHandle& app, std::string_view account);
// An item that is not there counts as deleted.
kdbxmill::Result<void, std::string> delete_remote_password(AppHandle& app, std::string_view username,
                                                           std::string_view url);
// Config mutex, the file's lock, load (or the shared copy), change, save, then the shared copy.
kdbxmill::Result<void, std::string> change_configuration(AppState& state,
                                                         const std::function<void(config::Config&)>& change);
// The database's sync state file in the sync folder.
std::filesystem::path state_file_of(AppState& state, const std::filesystem::path& path);
// A remote needs both its address and its user name.
bool has_remote(const config::DatabaseEntry& entry);

}  // namespace tarnwick::app
