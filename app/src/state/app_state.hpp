#pragma once
// The one shared state of the back end. Every changing part has its own mutex (or is atomic) and
// callers take one part at a time, with only these nestings, always in this order: config then
// vault, config then the quick-unlock set, supervise_lock then sync_workers. The config mutex is
// held around config.toml's file lock and the vault mutex around the database file's lock.

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "config/config.hpp"
#include "runtime/broadcast.hpp"
#include "runtime/join_handle.hpp"
#include "state/clipboard_record.hpp"
#include "state/guarded.hpp"
#include "state/path_set.hpp"
#include "state/prompts.hpp"
#include "state/quick_unlock.hpp"
#include "state/ssh_approvals.hpp"
#include "state/staged_imports.hpp"
#include "state/storage_notes.hpp"
#include "state/sync_supervision.hpp"
#include "state/unlock_notify.hpp"
#include "state/vault_event.hpp"
#include "system/clock.hpp"
#include "vault/shared_vault.hpp"

namespace tarnwick::app {

// What start-up has ready before the record is built.
struct AppStateInputs {
    std::filesystem::path config_path = {};
    std::filesystem::path sync_dir = {};
    config::Config config = {};  // as loaded, or the defaults
    const system::Clock* clock = &system::system_clock();
    // Keys released only through the system password prompt, which start-up puts in; without one
    // no key is released.
    std::unique_ptr<UnlockStore> unlock_store = std::make_unique<MemoryUnlockStore>(std::make_unique<NoUnlockPrompt>());
};

struct AppState {
    explicit AppState(AppStateInputs inputs);
    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;

    vault::SharedVault vault;
    Guarded<config::Config> config;
    const std::filesystem::path config_path;  // read without a lock
    const std::filesystem::path sync_dir;     // read without a lock; its parent is the data folder
    Guarded<SyncSupervision> sync_workers;
    Guarded<std::optional<ClipboardRecord>> clipboard;
    runtime::BroadcastSender<VaultEvent> lock_events;
    Guarded<std::optional<PromptReply>> prompt_reply;
    Guarded<PromptMap> prompts;
    QuickUnlock quick_unlock;
    std::shared_ptr<SshApprovals> ssh_approvals = std::make_shared<SshApprovals>();
    Guarded<std::optional<runtime::JoinHandle<void>>> ssh_agent;
    std::shared_ptr<UnlockNotify> unlock_notify = std::make_shared<UnlockNotify>();
    Guarded<StorageNotes> storage;
    Guarded<PathSet> picked_paths;
    Guarded<std::optional<StagedFileImport>> file_import;
    Guarded<CredentialImport> credential_import;

    // Held by the one asker that is asking the user a question; the others retry every 50 ms.
    std::mutex question_gate;
    // Each pairing or passkey question takes the next value (the first is 1).
    std::atomic<std::uint64_t> question_ids{0};
    // Set when a program's request brought the main window forward; cleared by the next unlock.
    std::atomic<bool> window_shown{false};
    // Held while the sync workers are (re)started or stopped.
    std::timed_mutex supervise_lock;
    Guarded<system::Clock::Monotonic> last_activity;
    std::atomic<bool> quitting{false};
    // Told of each local change of a database file (its path), with no mutex held; the sync
    // workers' supervision takes it over.
    std::function<void(const std::filesystem::path&)> local_change_notice;
    // The clock of the idle time and of the prompts' ready instants.
    const system::Clock& clock;
};

// Stamps the idle clock: the time is read before the mutex is taken.
void touch_activity(AppState& state);

// The next question id (1 for the first).
std::uint64_t next_question_id(AppState& state);

}  // namespace tarnwick::app
