#pragma once
// Browsing the open vault: the whole group tree, the rows of one group's entries, the rows of a
// search. All read only, through the read frame.

#include "dispatch/command.hpp"

namespace tarnwick::app {

CommandResult tree(CommandContext& context);
CommandResult entries(CommandContext& context);
CommandResult search(CommandContext& context);

}  // namespace tarnwick::app
