#pragma once
// Sync supervision's part of start-up: its environment registered beside AppState (the runtime,
// the Secret Service keyring), the services hook pointed at the supervisor, and the first
// supervision handed to the blocking pool.

#include "app/app_handle.hpp"
#include "runtime/runtime.hpp"

namespace tarnwick::app {

// After AppState is registered.
void install_sync_supervision(AppHandle& app, runtime::Runtime& runtime);
// At the end of setup: apply_services_job on the blocking pool; returns at once.
void start_sync_workers(AppHandle& app, runtime::Runtime& runtime);

}  // namespace tarnwick::app
