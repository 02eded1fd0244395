#pragma once
// A new, empty database in the application's own databases folder under a master password and,
// when asked, a new key file that the user saves elsewhere; written, read back with its key, and
// opened as after vault_open.

#include "dispatch/command.hpp"

namespace tarnwick::app {

CommandResult create_database(CommandContext& context);

}  // namespace tarnwick::app
