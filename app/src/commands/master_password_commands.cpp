#include "commands/master_password_commands.hpp"

#include <fmt/format.h>

#include "app/app_handle.hpp"
#include "commands/path_guards.hpp"
#include "commands/vault_read.hpp"
#include "config/config_writer.hpp"
#include "dispatch/reply.hpp"
#include "services/password_sync.hpp"
#include "state/local_change.hpp"
#include "store/time_text.hpp"
#include "sync/conflict_copies.hpp"
#include "sync/remotes.hpp"
#include "sync/state_file.hpp"
#include "sync/unsynced.hpp"
#include "system/file_ops.hpp"
#include "unlock/unlock_key.hpp"
#include "vault/open/key_source.hpp"
#include "vault/vault_access.hpp"

namespace tarnwick::app {
namespace {

namespace fs = std::filesystem;
using Refusal = kdbxmill::Result<void, std::string>;

constexpr std::string_view sync_not_running_text = "syncing is not running";
constexpr std::string_view no_remote_text = "this database has no remote";
// The server must hold everything the file holds: a password changed over local changes the
// server lacks would leave them behind a key the other copies do not know.
Refusal require_synced_for_password_change(const sync::SyncStatus& status, sync::Unsynced unsynced)
{
    if (auto refusal = password_sync_refusal(status, unsynced))
        return kdbxmill::fail(std::move(*refusal));
    return {};
}

bool has_remote(AppState& state, const fs::path& path)
{
    return state.config.with([&](const config::Config& c) {
        const config::DatabaseEntry* entry = c.entry(path);
        return entry && entry->remote_url && entry->username;
    });
}

// A database with a remote is synced once, now, and must then have nothing the server lacks.
Refusal sync_first(CommandContext& context, const fs::path& path)
{
    PasswordSync* sync = context.app.services().password_sync.get();
    if (!sync) {
        if (!has_remote(context.state(), path))
            return {};
        return require_synced_for_password_change(sync::SyncStatus::Error{std::string(sync_not_running_text)},
                                                  sync::Unsynced::Nothing);
    }
    const auto job = TRY(sync->sync_job_for(context.app, path));
    if (!job)
        return {};
    const sync::SyncStatus status = TRY(sync->sync_database_now(context.app, **job));
    auto unsynced = sync::local_changes(sync::state_file_path(context.state().sync_dir, path), path);
    if (!unsynced)
        return kdbxmill::fail(unsynced.error().message());
    return require_synced_for_password_change(status, *unsynced);
}

// A change of the open vault's key through its access (no hook: the callers tell the worker once
// quick unlock has the new key); "the vault is locked" without one.
template <class Outcome>
kdbxmill::Result<void, std::string> key_changed(const std::optional<Outcome>& outcome)
{
    if (!outcome)
        return kdbxmill::fail(std::string(vault_locked_text));
    if (!*outcome)
        return kdbxmill::fail(outcome->error().message());
    return {};
}

}  // namespace

CommandResult change_password(CommandContext& context)
{
    AppState& state = context.state();
    const fs::path& path = context.args.path("path");
    const kdbxmill::SecretText& old_password = context.args.secret("old");
    const kdbxmill::SecretText& new_password = context.args.secret("new");
    TRY(require_open_database(state, path));
    TRY(sync_first(context, path));
    const std::optional<fs::path> key_file = database_key_file(state, path);
    const auto key_source = key_file ? vault::KeyFileSource::path(*key_file) : vault::KeyFileSource::none();
    TRY(key_changed(vault::VaultAccess(state.vault).change_master_key(old_password.view(), new_password.view(), key_source)));
    store_unlock_key(state, path);
    send_local_change(state, path);
    return reply_flag(true);
}

CommandResult adopt_new_password(CommandContext& context)
{
    AppState& state = context.state();
    const fs::path& path = context.args.path("path");
    const kdbxmill::SecretText& password = context.args.secret("password");
    TRY(require_open_database(state, path));
    PasswordSync* sync = context.app.services().password_sync.get();
    if (!sync)
        return refuse(has_remote(state, path) ? std::string(sync_not_running_text) : std::string(no_remote_text));
    const auto job = TRY(sync->sync_job_for(context.app, path));
    if (!job)
        return refuse(std::string(no_remote_text));
    const sync::Client& client = **job;
    auto waiting = sync::rekeyed_copy_path(client.state_path());
    if (!waiting)
        return refuse(waiting.error().message());
    auto copy = system::read_file(waiting->sidecar_path);
    if (!copy)
        return refuse(copy.error().message());
    const std::optional<fs::path> key_file = database_key_file(state, path);
    const auto key_source = key_file ? vault::KeyFileSource::path(*key_file) : vault::KeyFileSource::none();
    TRY(key_changed(vault::VaultAccess(state.vault).take_over_copy(*copy, password.view(), key_source)));
    // The file holds the merged copy under its key by now: quick unlock and the worker follow it
    // even when the conflict cannot be settled, which is then answered.
    auto cleared = sync::clear_rekeyed_copy(client);
    store_unlock_key(state, path);
    send_local_change(state, path);
    if (!cleared)
        return refuse(cleared.error().message());
    return reply_null();
}

}  // namespace tarnwick::app
