#pragma once
// Changing the open database's master password: synced first when it has a remote, so that the
// server holds everything the file holds; then the old key checked, the file rewritten under the
// new one (its previous version kept as a backup) and the vault given the new key.

#include "dispatch/command.hpp"

namespace tarnwick::app {

CommandResult change_password(CommandContext& context);
// Takes over a password changed in another copy: the copy the sync engine set aside, opened with
// it, gets the local content merged in and becomes the vault and its file; the conflict settled.
CommandResult adopt_new_password(CommandContext& context);

}  // namespace tarnwick::app
