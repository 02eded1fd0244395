#pragma once
// The password-strength estimate as a command. It reads no application state and does not count
// as activity.

#include "dispatch/command.hpp"

namespace tarnwick::app {

CommandResult password_strength_command(CommandContext& context);

}  // namespace tarnwick::app
