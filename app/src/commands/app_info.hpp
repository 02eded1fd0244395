#pragma once
// What the front-end asks about the program itself, and the autofill questions that have no
// platform behind them here.

#include <filesystem>

#include "dispatch/command.hpp"

namespace tarnwick::app {

// The folder in which new databases are made: "databases" in the sync folder's parent (the
// application's data folder), or in the sync folder itself when it has no parent.
std::filesystem::path made_databases_dir(const std::filesystem::path& sync_dir);

CommandResult app_info(CommandContext& context);
CommandResult autofill_enabled(CommandContext& context);
CommandResult autofill_open_settings(CommandContext& context);

}  // namespace tarnwick::app
