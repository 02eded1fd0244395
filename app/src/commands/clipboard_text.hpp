#pragma once
// copy_text: a text of the page's own (a generated password) put on the clipboard.

#include "dispatch/command.hpp"

namespace tarnwick::app {

CommandResult copy_text(CommandContext& context);

}  // namespace tarnwick::app
