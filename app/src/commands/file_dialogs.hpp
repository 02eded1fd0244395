#pragma once
// The native file dialogs through which the user chooses a database or a key file: the chosen
// path joins the picked paths, so that the commands taking it later accept it until the next
// lock. Beside them the open screen's key-file commands that always refuse.

#include "dispatch/command.hpp"

namespace tarnwick::app {

CommandResult pick_new_database_file(CommandContext& context);
CommandResult pick_database_file(CommandContext& context);
CommandResult pick_key_file(CommandContext& context);
// The configuration and the quick-unlock store forget the key file of a database the app knows.
CommandResult key_file_clear(CommandContext& context);
CommandResult key_file_eject(CommandContext& context);
CommandResult key_file_choose(CommandContext& context);
CommandResult import_database(CommandContext& context);

}  // namespace tarnwick::app
