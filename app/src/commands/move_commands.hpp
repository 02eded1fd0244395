#pragma once
// Moving an entry into another group and a group, with everything below it, under another.

#include "dispatch/command.hpp"

namespace tarnwick::app {

CommandResult move_entry(CommandContext& context);
CommandResult move_group(CommandContext& context);
// A copy of an entry at the end of its own group; answers the copy's id.
CommandResult duplicate_entry(CommandContext& context);

}  // namespace tarnwick::app
