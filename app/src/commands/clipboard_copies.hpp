#pragma once
// copy_secret and copy_totp: a field's value or the current one-time code put on the clipboard
// instead of being answered. The copy is made after the vault mutex is released.

#include "dispatch/command.hpp"

namespace tarnwick::app {

CommandResult copy_secret(CommandContext& context);
CommandResult copy_totp(CommandContext& context);

}  // namespace tarnwick::app
