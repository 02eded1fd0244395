/*
 * Registers, changes, downloads and syncs a database's remote by keeping three stores in step: the
 * keyring item, the sync state file and the configuration entry. add_remote writes them in that
 * order and puts nothing back itself. download_remote takes a snapshot of them first, calls
 * add_remote, gets a client from sync_job_for and runs one pass, handing the snapshot to
 * restore_remote when a step fails. sync_database_now uses the same client builder, but stops the
 * database's worker before its pass.
 */
#include "sync/remotes.hpp"

#include <fmt/format.h>

#include "app/app_handle.hpp"
#include "config/config_writer.hpp"
#include "config/remembered_databases.hpp"
#include "sync/app_sync_host.hpp"
#include "sync/remote_url.hpp"
#include "sync/state_file.hpp"
#include "sync/supervisor.hpp"
#include "sync/sync_environment.hpp"
#include "sync/sync_pass.hpp"
#include "system/path_text.hpp"

namespace tarnwick::app {
namespace {

using Text = kdbxmill::Result<void, std::string>;

Keyring& keyring_of(AppHandle& app)
{
    return *sync_environment(app).keyring;
}

Text set_remote_password(AppHandle& app, std::string_view username, std::string_view url,
                         const kdbxmill::SecretText& password)
{
    if (auto stored = keyring_of(app).store(keyring_account(username, url), password); !stored)
        return kdbxmill::fail(std::move(stored.error().text));
    return {};
}

// Wrapping the text lets a local setup fault be worded by the same message() as the engine's own
// configuration errors; sync_job_for keeps only that message.
sync::SyncError config_error(std::string text)
{
    return sync::SyncError{sync::SyncError::Config{std::move(text)}};
}

// Returns a copy, because a pointer into the shared configuration could dangle once a later change
// removes or moves the entry.
std::optional<config::DatabaseEntry> first_entry(AppState& state, const std::filesystem::path& path)
{
    return state.config.with([&](const config::Config& config) -> std::optional<config::DatabaseEntry> {
        if (const config::DatabaseEntry* entry = config.entry(path))
            return *entry;
        return std::nullopt;
    });
}

}  // namespace

// The failure is passed on whole: download_remote needs not_found to tell an absent item from one
// that could not be read.
kdbxmill::Result<kdbxmill::SecretText, KeyringFailure> remote_password(AppHandle& app, std::string_view account)
{
    return keyring_of(app).read(account);
}

kdbxmill::Result<void, std::string> delete_remote_password(AppHandle& app, std::string_view username,
                                                           std::string_view url)
{
    auto removed = keyring_of(app).remove(keyring_account(username, url));
    // A missing item has to be a success here, since a rollback may delete an account whose
    // password add_remote never got as far as storing.
    if (!removed && !removed.error().not_found)
        return kdbxmill::fail(std::move(removed.error().text));
    return {};
}

// The callback runs with the config mutex held, so it should work only on the config it is given
// and not call back into change_configuration.
kdbxmill::Result<void, std::string> change_configuration(AppState& state,
                                                         const std::function<void(config::Config&)>& change)
{
    const std::lock_guard lock(state.config.mutex);
    auto changed = config::change_config(state.config_path, state.config.value, change, state.clock);
    if (!changed)
        return kdbxmill::fail(fmt::format("{}: {}", system::path_text(state.config_path), changed.error().message()));
    return {};
}

std::filesystem::path state_file_of(AppState& state, const std::filesystem::path& path)
{
    return sync::state_file_path(state.sync_dir, path);
}

bool has_remote(const config::DatabaseEntry& entry)
{
    // An entry with only one of the two is treated as having no remote: add_remote then asks for a
    // password and sync_job_for returns an empty job.
    return entry.remote_url && entry.username;
}

// A null password means keep the stored one, which needs an existing remote. Example: changing
// only the user name from u1 to u2 reads the item u1@address, stores its secret as u2@address,
// leaves the state file alone, rewrites the entry and then deletes u1@address.
kdbxmill::Result<void, std::string> add_remote(AppHandle& app, const std::filesystem::path& path,
                                               std::string_view typed_address, const std::string& username,
                                               std::optional<kdbxmill::SecretText> password)
{
    AppState& state = app.state();
    auto resolved = sync::resolve_remote_url(typed_address, path);
    if (!resolved)
        return kdbxmill::fail(resolved.error().message());
    // From here on the resolved form is compared and stored, not the typed text, which could miss
    // a match with an address already in the configuration.
    const std::string address = std::move(*resolved);
    std::optional<config::DatabaseEntry> entry;
    {
        const std::lock_guard lock(state.config.mutex);
        // Entries for this same path are skipped, so saving a database's own address again is no
        // clash. An entry without an address never compares equal.
        for (const config::DatabaseEntry& other : state.config.value.database)
            if (!config::same_database_path(other.path, path) && other.remote_url == address)
                return kdbxmill::fail(fmt::format("{} already syncs with that address", system::path_text(other.path)));
        // Copied so that the mutex can be released before the keyring calls, which block on the
        // bus and may wait for the user to answer a prompt.
        if (const config::DatabaseEntry* found = state.config.value.entry(path))
            entry = *found;
    }
    std::optional<std::pair<std::string, std::string>> previous;  // address, user name
    if (entry && has_remote(*entry))
        previous.emplace(*entry->remote_url, *entry->username);
    if (!password) {
        if (!previous)
            return kdbxmill::fail(std::string("a password is needed for a new remote"));
        // Read under the old user name and address, because both are part of the account and
        // either may be changing in this call.
        auto kept = remote_password(app, keyring_account(previous->second, previous->first));
        if (!kept)
            return kdbxmill::fail(fmt::format("keyring: {}", kept.error().text));
        password.emplace(std::move(*kept));
    }
    // The new password is stored before anything names it, and the old one removed only after the
    // configuration moved away from it, so no failure leaves the configuration without its password.
    if (auto stored = set_remote_password(app, username, address, *password); !stored)
        return kdbxmill::fail(fmt::format("keyring: {}", stored.error()));
    // A first remote or a new address starts from an empty sync state; a change of user name alone
    // keeps the recorded one.
    if (!previous || previous->first != address)
        if (auto saved = sync::save_sync_state(state_file_of(state, path), sync::SyncState{}); !saved)
            return kdbxmill::fail(saved.error().message());
    TRY(change_configuration(state, [&](config::Config& config) {
        config::set_database_remote(config.database, path, address, username);
    }));
    // With the account unchanged, the store above replaced the item in place, and a removal would
    // delete the password just saved. A failed removal is only logged, as the new remote is
    // already complete.
    if (previous && (previous->first != address || previous->second != username))
        if (auto removed = delete_remote_password(app, previous->second, previous->first); !removed)
            fmt::print(stderr, "could not remove the old remote password: {}\n", removed.error());
    return {};
}

// Each step logs its own failure and goes on, so one store that cannot be restored does not hold
// back the others. The user name and address are those of the new account, and previous_password
// is the secret to put back under it; null deletes that item.
void restore_remote(AppHandle& app, const std::filesystem::path& path, const std::string& username,
                    const std::string& address, std::optional<kdbxmill::SecretText> previous_password,
                    const RemoteSnapshot& snapshot)
{
    AppState& state = app.state();
    auto restored = change_configuration(state, [&](config::Config& config) {
        const bool known = config.entry(path) != nullptr;
        // Four cases: an entry known now and before is overwritten in place, one known only now is
        // removed, one known only before is appended, and one known at neither time needs nothing.
        // Overwriting keeps its position in the list.
        if (known && snapshot.entry) {
            for (config::DatabaseEntry& entry : config.database)
                if (config::same_database_path(entry.path, path)) {
                    entry = *snapshot.entry;
                    break;
                }
        } else if (known) {
            config.remove_database(path);
        } else if (snapshot.entry) {
            config.database.push_back(*snapshot.entry);
        }
    });
    if (!restored)
        fmt::print(stderr, "could not save config: {}\n", restored.error());
    std::error_code ignored;
    // This deletes the database file itself, with whatever a failed pass left there, so the path
    // must not hold a database worth keeping. A file that does not exist is no error.
    std::filesystem::remove(path, ignored);
    const std::filesystem::path state_file = state_file_of(state, path);
    if (!snapshot.state)
        std::filesystem::remove(state_file, ignored);
    else if (auto saved = sync::save_sync_state(state_file, *snapshot.state); !saved)
        fmt::print(stderr, "could not put the sync state back: {}\n", saved.error().message());
    const Text back = previous_password ? set_remote_password(app, username, address, *previous_password)
                                        : delete_remote_password(app, username, address);
    if (!back)
        fmt::print(stderr, "could not put the remote password back: {}\n", back.error());
    // When both accounts are the same, the step above has already dealt with the item. Otherwise
    // add_remote may have deleted the old one after changing the configuration, and the restored
    // entry would name an account without a password.
    if (const auto& old = snapshot.credentials; old && (old->username != username || old->remote_url != address))
        if (auto put = set_remote_password(app, old->username, old->remote_url, old->password); !put)
            fmt::print(stderr, "could not put the old remote password back: {}\n", put.error());
}

// Callers unwrap two layers: a failure means a remote is configured but cannot be used, while a
// success holding an empty optional means there is no remote to sync with.
kdbxmill::Result<std::optional<std::shared_ptr<const sync::Client>>, std::string> sync_job_for(
    AppHandle& app, const std::filesystem::path& path)
{
    AppState& state = app.state();
    std::optional<config::DatabaseEntry> entry;
    std::uint64_t backups_to_keep = 0;
    state.config.with([&](const config::Config& config) {
        if (const config::DatabaseEntry* found = config.entry(path))
            entry = *found;
        backups_to_keep = config.settings.backups_to_keep;
    });
    if (!entry || !has_remote(*entry))
        return std::optional<std::shared_ptr<const sync::Client>>();
    // The entry comes from the configuration and may hold an address that never went through
    // add_remote. Checking before the password is read spares the user a keyring prompt for an
    // address that will be refused.
    if (auto checked = sync::check_remote_url(*entry->remote_url); !checked)
        return kdbxmill::fail(config_error(fmt::format("{}: an address that was refused: {}", system::path_text(path),
                                                       checked.error().message()))
                                  .message());
    auto password = remote_password(app, keyring_account(*entry->username, *entry->remote_url));
    if (!password)
        return kdbxmill::fail(config_error(fmt::format("no password for {} at {}: {}", *entry->username,
                                                       *entry->remote_url, password.error().text))
                                  .message());
    const sync::RemoteAccount account{*entry->remote_url, *entry->username, std::move(*password)};
    auto client = sync::Client::create(account, path, state_file_of(state, path), backups_to_keep,
                                       sync_environment(app).client_options);
    if (!client)
        return kdbxmill::fail(client.error().message());
    return std::optional<std::shared_ptr<const sync::Client>>(std::move(*client));
}

kdbxmill::Result<sync::SyncStatus, std::string> sync_database_now(AppHandle& app, const std::filesystem::path& path)
{
    // The job comes first: when it cannot be had the running worker stays, so the database
    // neither stops syncing unseen nor loses its place in the tray.
    auto job = TRY(sync_job_for(app, path));
    if (!job)
        return kdbxmill::fail(std::string("this database has no remote"));
    stop_sync_worker(app.state(), path);
    const std::shared_ptr<sync::SyncHost> host = make_app_sync_host(app, path);
    // A failed pass does not return early. Its result goes into the status together with the
    // reloaded state, and apply_services still runs, so the worker stopped above can come back.
    const auto passed = sync::run_sync(**job, *host, sync::SyncRequest::SyncNow,
                                       sync::SyncSeams{.clock = &sync_environment(app).clock});
    const auto state_after = sync::load_sync_state((*job)->state_path());
    sync::SyncStatus status = sync::status_after_run(passed, state_after);
    apply_services(app);
    return status;
}

kdbxmill::Result<void, std::string> download_remote(AppHandle& app, const std::filesystem::path& path,
                                                    const std::string& address, const std::string& username,
                                                    kdbxmill::SecretText password)
{
    AppState& state = app.state();
    // Only an item that is really absent counts as absent: after another failure the rollback
    // leaves the new account's item alone.
    std::optional<kdbxmill::SecretText> previous_password;
    bool previous_unknown = false;
    if (auto read = remote_password(app, keyring_account(username, address)))
        previous_password.emplace(std::move(*read));
    else
        previous_unknown = !read.error().not_found;
    RemoteSnapshot snapshot;
    snapshot.entry = first_entry(state, path);
    // If the old password cannot be read, credentials stay empty and restore_remote does not write
    // the old account's item.
    if (snapshot.entry && has_remote(*snapshot.entry))
        if (auto old = remote_password(app, keyring_account(*snapshot.entry->username, *snapshot.entry->remote_url)))
            snapshot.credentials = RemoteCredentials{*snapshot.entry->username, *snapshot.entry->remote_url,
                                                     std::move(*old)};
    const std::filesystem::path state_file = state_file_of(state, path);
    std::error_code ignored;
    if (std::filesystem::is_regular_file(state_file, ignored))
        if (auto loaded = sync::load_sync_state(state_file))
            snapshot.state = std::move(*loaded);

    // Moves previous_password out, so it can run only once; every failure below returns its result
    // at once.
    auto rollback = [&](std::string text) -> kdbxmill::Result<void, std::string> {
        if (!previous_password && previous_unknown) {
            // The item may well have been there: it keeps what it holds now rather than going.
            if (auto current = remote_password(app, keyring_account(username, address)))
                previous_password.emplace(std::move(*current));
        }
        restore_remote(app, path, username, address, std::move(previous_password), snapshot);
        return kdbxmill::fail(std::move(text));
    };
    // Even a failed add_remote needs the rollback, since it may already have stored the password
    // or reset the state file.
    if (auto added = add_remote(app, path, address, username, std::move(password)); !added)
        return rollback(std::move(added.error()));
    auto job = sync_job_for(app, path);
    if (!job)
        return rollback(std::move(job.error()));
    if (!*job)
        return rollback("this database has no remote");
    const std::shared_ptr<sync::SyncHost> host = make_app_sync_host(app, path);
    // The three stars go through the Result, the optional and the shared pointer;
    // sync_database_now needs two because TRY has already taken off the Result.
    const auto passed = sync::run_sync(***job, *host, sync::SyncRequest::SyncNow,
                                       sync::SyncSeams{.clock = &sync_environment(app).clock});
    if (!passed)
        return rollback(passed.error().message());
    if (passed->tag() == sync::SyncOutcome::Tag::NoOp)
        return rollback("nothing is at that URL yet");
    // Only a download counts as success, because the caller expects the file at the path to have
    // come from the server.
    if (passed->tag() != sync::SyncOutcome::Tag::Downloaded)
        return rollback(fmt::format("unexpected sync result {}", sync::debug_text(*passed)));
    return {};
}

// Null means the change may go ahead. The status is judged before the unsynced value, so an Error
// status refuses even when nothing is unsynced.
std::optional<std::string> password_sync_refusal(const sync::SyncStatus& status, sync::Unsynced unsynced)
{
    static constexpr std::string_view conflict =
        "The password was not changed because syncing is waiting on a conflict. Settle it first.";
    if (status.get<sync::SyncStatus::Conflict>())
        return std::string(conflict);
    if (const auto* error = status.get<sync::SyncStatus::Error>()) {
        std::string_view first = error->message;
        // Only the first line is quoted: "timed out\r\nretry later" becomes "timed out". Without a
        // newline, find gives npos and substr keeps the whole message.
        first = first.substr(0, first.find('\n'));
        if (first.ends_with('\r'))
            first.remove_suffix(1);
        return fmt::format("The password was not changed because the server could not be synced first ({}). Try "
                           "again once it can.",
                           first);
    }
    switch (unsynced) {
    case sync::Unsynced::Nothing:
        return std::nullopt;
    case sync::Unsynced::ConflictPending:
        return std::string(conflict);
    // Any value without its own case refuses, so one added to the enum later blocks the password
    // change until it is handled here.
    default:
        return std::string("The password was not changed because this database has changes the server does not "
                           "have yet. Sync it first.");
    }
}

}  // namespace tarnwick::app
