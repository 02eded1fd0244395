#pragma once
// The sync commands of the page's sync panel, with the remote operations beneath them: a remote
// registered or changed across the keyring, its state file and its configuration entry
// (add_remote), put back after a failed download (restore_remote), and the engine's client of
// one database for a pass a command runs itself (sync_job_for).

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "config/config.hpp"
#include "dispatch/command.hpp"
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
// None when the database has no remote.
kdbxmill::Result<std::optional<std::shared_ptr<const sync::Client>>, std::string> sync_job_for(
    AppHandle& app, const std::filesystem::path& path);
// One pass now, with the database's worker out of the way; the worker is started again after.
kdbxmill::Result<sync::SyncStatus, std::string> sync_database_now(AppHandle& app, const std::filesystem::path& path);
// Why a master-password change must wait for the server, if it must.
std::optional<std::string> password_sync_refusal(const sync::SyncStatus& status, sync::Unsynced unsynced);

CommandResult sync_configure(CommandContext& context);
CommandResult sync_status(CommandContext& context);
CommandResult sync_pause(CommandContext& context);
CommandResult sync_resolve(CommandContext& context);
CommandResult sync_now(CommandContext& context);
CommandResult sync_once(CommandContext& context);
CommandResult unsynced_changes(CommandContext& context);
CommandResult sync_download(CommandContext& context);
CommandResult merge_log(CommandContext& context);
CommandResult sync_forget(CommandContext& context);

}  // namespace tarnwick::app
