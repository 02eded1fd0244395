#pragma once
// The background services that a settings change acts on, as the configuration commands reach
// them: sync supervision (and the browser manifest), memory locking and the SSH agent. Each is a
// hook so that the subsystem behind it can be put in when it is built, and tests can watch them.

#include <functional>

#include "config/memory_lock.hpp"
#include "system/executable.hpp"

namespace tarnwick::app {

class AppHandle;

struct Services {
    // Runs sync supervision again from the configuration (it takes the config mutex itself).
    std::function<void(AppHandle&)> apply_services = [](AppHandle&) {};
    // Locks or unlocks the process's memory; the outcome is kept for memory_lock_status.
    std::function<config::MemoryLock(bool)> apply_memory_lock = config::apply_memory_lock;
    // Stops the SSH agent and, when on, starts it again.
    std::function<void(AppHandle&, bool)> restart_ssh_agent = [](AppHandle&, bool) {};
    // The running program's path, which a start at login runs (tests name a program of theirs).
    std::function<kdbxmill::Result<std::filesystem::path, std::string>()> program_path =
        system::current_executable_path;
};

}  // namespace tarnwick::app
