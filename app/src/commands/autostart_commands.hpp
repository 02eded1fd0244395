#pragma once
// Start at login: whether the desktop's autostart entry for the running program exists, and
// writing or removing it. The entry on disk is the only record; both answer what they find.

#include "dispatch/command.hpp"

namespace tarnwick::app {

CommandResult autostart_get(CommandContext& context);
CommandResult autostart_set(CommandContext& context);

}  // namespace tarnwick::app
