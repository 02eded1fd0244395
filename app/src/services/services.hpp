#pragma once
// The background services that a settings change acts on, as the configuration commands reach
// them: sync supervision (and the browser manifest), memory locking and the SSH agent. Each is a
// hook so that the subsystem behind it can be put in when it is built, and tests can watch them.

#include <functional>
#include <memory>

#include "config/memory_lock.hpp"
#include "system/executable.hpp"
#include "vault/open/new_database.hpp"

namespace tarnwick::app {

class AppHandle;
class PasswordSync;

struct Services {
    // Runs sync supervision again from the configuration (it takes the config mutex itself).
    std::function<void(AppHandle&)> apply_services = [](AppHandle&) {};
    // Locks or unlocks the process's memory; the outcome is kept for memory_lock_status.
    std::function<config::MemoryLock(bool)> apply_memory_lock = config::apply_memory_lock;
    // Stops the SSH agent and, when on, starts it again.
    std::function<void(AppHandle&, bool)> restart_ssh_agent = [](AppHandle&, bool) {};
    // The key derivation of the databases create_database makes (tests choose a light one).
    kdbxmill::KdfConfig new_database_kdf = vault::new_database_kdf();
    // The sync steps of the master-password commands (services/password_sync.hpp). None until
    // sync supervision runs the passes: a database with a remote then cannot be synced first.
    std::shared_ptr<PasswordSync> password_sync = {};
    // The running program's path, which a start at login runs (tests name a program of theirs).
    std::function<kdbxmill::Result<std::filesystem::path, std::string>()> program_path =
        system::current_executable_path;
};

}  // namespace tarnwick::app
