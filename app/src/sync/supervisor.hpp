#pragma once
// The sync supervisor: one running worker for every remembered database with a WebDAV remote and
// none for any other. It is the only code that starts workers; it stops those whose database lost
// its remote or whose settings changed, starts the missing ones (credentials from the keyring,
// the WebDAV client, the folder's watcher, the channels and the four tasks), and gives a database
// whose worker cannot start an error status instead.
//
// Locks: supervise_lock, then sync_workers, then a worker's status; sync_workers is never held
// across a wait (keyring, client, watcher, state file, joins). Everything here that waits runs on
// blocking-pool threads or the main thread, never on a runtime thread.

#include <filesystem>
#include <vector>

#include "app/app_handle.hpp"
#include "config/config.hpp"
#include "runtime/join_handle.hpp"

namespace tarnwick::app {

// Supervision from a copy of the configuration, then the browser manifest when integration is on.
void apply_services(AppHandle& app);
// The start-up's blocking job.
void apply_services_job(AppHandle& app);
void supervise_sync(AppHandle& app, const config::Config& config);
// Waits for every task, one after another; their results are dropped.
void join_workers(std::vector<runtime::JoinHandle<void>> tasks);
// Takes the database's worker out of the set, tells it to stop and waits for its end.
void stop_sync_worker(AppState& state, const std::filesystem::path& path);
// At exit: quitting set, the report channel closed, every worker stopped and waited for at most
// ten seconds in all (the wait for a supervision under way included), then the tray redrawn.
void stop_sync_workers(AppHandle& app);

}  // namespace tarnwick::app
