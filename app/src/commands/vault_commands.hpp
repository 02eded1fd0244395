#pragma once
// The commands that start, describe and end the unlocked period of a database.

#include "dispatch/command.hpp"

namespace tarnwick::app {

CommandResult vault_open(CommandContext& context);
CommandResult vault_status(CommandContext& context);
CommandResult vault_lock(CommandContext& context);

}  // namespace tarnwick::app
