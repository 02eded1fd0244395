#pragma once
// The sync commands of the page's sync panel; the remote operations beneath them are sync
// supervision's (sync/remotes.hpp).

#include "dispatch/command.hpp"

namespace tarnwick::app {

CommandResult sync_configure(CommandContext& context);
CommandResult sync_status(CommandContext& context);
CommandResult sync_pause(CommandContext& context);
CommandResult sync_resolve(CommandContext& context);
CommandResult sync_now(CommandContext& context);
CommandResult sync_once(CommandContext& context);
CommandResult unsynced_changes(CommandContext& context);
CommandResult sync_download(CommandContext& context);
CommandResult merge_log(CommandContext& context);
CommandResult sync_forget(CommandContext& context);

}  // namespace tarnwick::app
