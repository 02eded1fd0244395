/*
 * Carries the shared state from locked to unlocked and back. An open goes through install_vault,
 * which updates the configuration, puts the vault into the state and then wakes the listeners;
 * after_password_open wraps it, deriving the key first and settling quick unlock afterwards in a
 * second configuration change. lock_vault goes the other way: it drops the vault first, then
 * approvals, staged imports, prompts and windows, and finally renews the pages. The two opening
 * functions take the config mutex themselves, so their callers must not hold it.
 */
#include "unlock/vault_lifecycle.hpp"

#include "clipboard/clipboard_clear.hpp"

#include <cstdio>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "app/app_handle.hpp"
#include "config/config_writer.hpp"
#include "config/remembered_databases.hpp"
#include "state/app_state.hpp"
#include "state/local_change.hpp"
#include "store/digest.hpp"
#include "store/time_text.hpp"
#include "system/heap.hpp"
#include "system/path_text.hpp"
#include "unlock/unlock_key.hpp"
#include "vault/vault_access.hpp"

namespace tarnwick::app {
namespace {

// Moves the first matching entry to the front, or makes a new one, so that its other settings
// survive the reopening. The key file is overwritten even by none, which makes the entry mirror
// the latest open.
void remember_opened(config::Config& loaded, const std::filesystem::path& path,
                     const std::optional<std::filesystem::path>& key_file, std::string now)
{
    config::DatabaseEntry entry{.path = path};
    auto& list = loaded.database;
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (config::same_database_path(it->path, path)) {
            entry = std::move(*it);
            list.erase(it);
            // erase has invalidated the iterator, so the loop must end here.
            break;
        }
    }
    entry.last_opened = std::move(now);
    entry.key_file = key_file;
    list.insert(list.begin(), std::move(entry));
}

}  // namespace

VaultStatus vault_status_of(const vault::OpenVault* vault)
{
    if (!vault)
        return {};
    // A database that does not say whether its recycle bin is enabled is taken to have it enabled.
    return VaultStatus{
        .open = true,
        .name = vault->name(),
        .path = vault->path(),
        .is_kdbx3 = vault->database().config.version.format == kdbxmill::DatabaseVersion::Format::KDB3,
        .recycle_bin = vault->database().meta.recycle_bin_enabled.value_or(true),
    };
}

void write_vault_status(JsonWriter& out, const VaultStatus& status)
{
    out.begin_object();
    out.key("open").boolean(status.open);
    out.key("name").optional_string(status.name);
    out.key("path").optional_path(status.path);
    out.key("is_kdbx3").boolean(status.is_kdbx3);
    out.key("recycle_bin").boolean(status.recycle_bin);
    out.end_object();
}

void write_opened(JsonWriter& out, const Opened& opened)
{
    out.begin_object();
    out.key("status");
    write_vault_status(out, opened.status);
    out.key("offer_unlock").boolean(opened.offer_unlock);
    out.end_object();
}

void clear_ssh_approvals(ssh::SshApprovals& approvals)
{
    approvals.clear();
}

VaultStatus install_vault(AppState& state, vault::OpenVault vault, const std::filesystem::path& path,
                          const std::optional<std::filesystem::path>& key_file)
{
    std::size_t backups_to_keep = 0;
    {
        const std::lock_guard config_lock(state.config.mutex);
        auto changed = config::change_config(
            state.config_path, state.config.value,
            [&](config::Config& loaded) { remember_opened(loaded, path, key_file, store::backup_timestamp(state.clock)); },
            state.clock);
        // A failed save is only reported; the vault is installed all the same, with the backup
        // limit read from the configuration in memory.
        if (!changed)
            report_config_failure(state, changed.error());
        backups_to_keep = state.config.value.settings.backups_to_keep;
    }
    vault.set_backups_to_keep(backups_to_keep);
    // Taken before the move below, after which vault can no longer be read.
    const VaultStatus status = vault_status_of(&vault);
    // A vault open before is wiped silently: no lock is announced for it.
    vault::VaultAccess(state.vault).install(std::move(vault));
    // Listeners are woken only once the vault is in place, so that whoever then looks at the state
    // can find it open.
    state.unlock_notify->notify_waiters();
    state.window_shown = false;
    (void)state.lock_events.send(VaultEvent::Unlocked);
    send_local_change(state, path);
    // What the open read the file into is freed by now; the model stays.
    system::return_free_heap();
    return status;
}

Opened after_password_open(AppState& state, vault::OpenVault vault, const std::filesystem::path& path,
                           const std::optional<std::filesystem::path>& key_file)
{
    // The key is derived while the vault is still here; install_vault takes the vault away.
    auto derived = vault::open_vault_composite_key(vault);
    std::optional<kdbxmill::SecretKey32> key;
    if (derived)
        key = *derived;
    Opened opened{.status = install_vault(state, std::move(vault), path, key_file)};
    bool offer = key.has_value();
    // install_vault locks the config mutex itself, so it is taken here only after that call has
    // returned.
    const std::lock_guard config_lock(state.config.mutex);
    auto changed = config::change_config(
        state.config_path, state.config.value,
        [&](config::Config& loaded) {
            if (loaded.entry(path))
                loaded.set_password_checked(path, store::backup_timestamp(state.clock));
            if (!key)
                return;
            QuickUnlock& quick_unlock = state.quick_unlock;
            quick_unlock.opened_this_run.with([&](PathSet& set) { set.insert(path); });
            if (quick_unlock.store->unavailable()) {
                offer = false;
                return;
            }
            const config::DatabaseEntry* entry = loaded.entry(path);
            // Without a recorded choice offer stays true, so quick unlock is offered; a recorded
            // yes or no ends the offering.
            if (!entry || !entry->quick_unlock)
                return;
            offer = false;
            if (*entry->quick_unlock)
                if (auto stored = quick_unlock.store->store(path, *key); !stored)
                    report_store_failure(stored.error());
        },
        state.clock);
    key.reset();
    if (!changed) {
        report_config_failure(state, changed.error());
        offer = false;
    }
    opened.offer_unlock = offer;
    return opened;
}

void lock_vault(AppHandle& app, AppState& state)
{
    // The result decides only the announcement and the freeing of the heap; the steps between run
    // even when no vault was open.
    const bool was_open = vault::VaultAccess(state.vault).lock();
    clear_ssh_approvals(*state.ssh_approvals);
    state.picked_paths.with([](PathSet& picked) { picked.clear(); });
    state.file_import.with([](auto& staged) { staged.reset(); });
    state.credential_import.with([](CredentialImport& staged) { staged.staged.reset(); });
    // The slot is emptied under its lock and answered after it. The waiting question gets a blank
    // pairing answer instead of running on to its deadline, and a later reply finds no slot to
    // fill.
    if (auto waiting = state.prompt_reply.with([](auto& slot) { return std::exchange(slot, std::nullopt); }))
        (void)std::move(waiting->answer).send(PromptAnswer{PromptAnswer::Pairing{}});
    // Labels are copied out so that the windows are closed without the prompts held.
    std::vector<std::string> labels;
    state.prompts.with([&](PromptMap& prompts) {
        for (const auto& [label, prompt] : prompts)
            labels.push_back(label);
        prompts.clear();
    });
    Shell& shell = app.shell();
    for (const std::string& label : labels)
        if (shell.window_exists(label))
            (void)shell.close_window(label);
    if (shell.window_exists("generator"))
        (void)shell.close_window("generator");
    clear_clipboard_on_lock(app);
    if (was_open) {
        shell.emit("vault-locked", "null");
        (void)state.lock_events.send(VaultEvent::Locked);
    }
    // The pages' process holds what was typed and shown in them: a master password typed in vain
    // as much as the revealed passwords of the vault just dropped. It ends with every lock, and
    // the pages start again locked.
    shell.renew_pages();
    if (was_open)
        system::return_free_heap();
}

}  // namespace tarnwick::app
