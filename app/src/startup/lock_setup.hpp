#pragma once
// Start-up of locking and unlocking: quick unlock's store behind the system password prompt,
// keyring items that older builds may have left, and the tasks that lock the vault on their own
// (idle time and hidden window, screen lock and sleep).

#include <functional>
#include <string_view>

#include "config/config.hpp"
#include "state/app_state.hpp"

namespace tarnwick::runtime {
class Runtime;
}

namespace tarnwick::app {

class AppHandle;

// Deletes, through `delete_item` (service, account), the keyring item of service
// "tarnwick-unlock" for each remembered database, in order; the account is the path as text.
void remove_old_unlock_items(const config::Config& config,
                             const std::function<void(std::string_view, std::string_view)>& delete_item);

// The same against the desktop's Secret Service on the session bus; every failure is silent.
void delete_secret_service_items(std::string_view service, std::string_view account);

// Before AppState is built: the keyring swept and the quick-unlock store (in memory, behind
// polkit) put into the inputs.
void setup_quick_unlock(AppStateInputs& inputs);

// After AppState is registered: the autolock ticks, then the screen-lock and sleep watcher.
void start_lock_tasks(AppHandle& app, runtime::Runtime& runtime);

}  // namespace tarnwick::app
