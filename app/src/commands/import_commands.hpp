#pragma once
// The import commands: a 1Password export picked, previewed and applied or cancelled; the
// credential hand-over's four commands (nothing is handed over on this platform); the headless
// sync daemon's setup described and taken over.

#include "dispatch/command.hpp"

namespace tarnwick::app {

CommandResult import_files_pick(CommandContext& context);
CommandResult import_files_apply(CommandContext& context);
CommandResult import_files_cancel(CommandContext& context);

CommandResult credential_import_pending(CommandContext& context);
CommandResult credential_import_fetch(CommandContext& context);
CommandResult credential_import_apply(CommandContext& context);
CommandResult credential_import_cancel(CommandContext& context);

CommandResult import_daemon_plan(CommandContext& context);
CommandResult import_daemon_apply(CommandContext& context);

}  // namespace tarnwick::app
