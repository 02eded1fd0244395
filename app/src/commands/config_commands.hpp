#pragma once
// The configuration commands. Readers answer from the shared copy and never read the file;
// writers go the one road of config.toml (the config mutex, the file's lock, load, change, save,
// the shared copy replaced) and act on the change only after both locks are released.

#include "config/config.hpp"
#include "dispatch/command.hpp"

namespace tarnwick::app {

struct AppState;

// "{config.toml's path}: {the error's text}", as every writer of the file refuses.
std::string config_failure(const AppState& state, const config::ConfigError& error);

// A settings object: the ten keys matched exactly, others ignored, each absent key its default
// (not the value configured now); whole numbers from 0 to 2^64 - 1 written without a fraction or
// an exponent; flags true or false; entry_sort "title", "created" or "modified".
Decoded<config::Settings> decode_settings(const JsonValue& value);

CommandResult config_get(CommandContext& context);
CommandResult recent_databases(CommandContext& context);
CommandResult config_set(CommandContext& context);
CommandResult forget_database(CommandContext& context);
CommandResult delete_database(CommandContext& context);
// The outcome of the last memory locking, as it was kept.
CommandResult memory_lock_status(CommandContext& context);

}  // namespace tarnwick::app
