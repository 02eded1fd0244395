#pragma once
// An entry's attachments: saved to a file and attached from one, each through a native dialog
// shown while no part of the shared state is held, and renamed and removed by name, each change
// keeping the entry's previous state as a history version.

#include "dispatch/command.hpp"

namespace tarnwick::app {

CommandResult save_attachment(CommandContext& context);
CommandResult attach_file(CommandContext& context);
CommandResult rename_attachment(CommandContext& context);
CommandResult remove_attachment(CommandContext& context);

}  // namespace tarnwick::app
