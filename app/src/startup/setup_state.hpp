#pragma once
// The start of setup: the two storage paths, the configuration, the sweep of stale temporary
// files, memory locking, and the shared state built and registered.

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "app/app_handle.hpp"
#include "util/result.hpp"

namespace tarnwick::app {

// The directories to sweep: each remembered database's folder and the sync state folder,
// sorted, each once.
std::vector<std::filesystem::path> sweep_directories(const config::Config& config,
                                                     const std::filesystem::path& sync_dir);

// Removes regular files named ".tmp" and 6 ASCII letters or digits, modified at least an hour
// before `now`, from the directories. Every failure is ignored.
void sweep_stale_temp_files(const std::vector<std::filesystem::path>& directories,
                            std::chrono::system_clock::time_point now);

// Steps up to the registration of AppState; a failure is the text that ends start-up.
kdbxmill::Result<void, std::string> setup_state(AppHandle& app);

}  // namespace tarnwick::app
