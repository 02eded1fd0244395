#pragma once
// The browser integration's commands: its switch and who answers the extension, and the page's
// answer to a pairing question.

#include "dispatch/command.hpp"

namespace tarnwick::app {

// {} → {"enabled", "holder"}
CommandResult browser_status(CommandContext& context);
// {"enabled"}: the manifest switched first, then the setting saved; → the new status.
CommandResult browser_set(CommandContext& context);
// {"id", "name"?}: the name (none declines) for the waiting pairing question with that id; a
// question no longer waiting, or another id, drops it. → null
CommandResult browser_pairing_answer(CommandContext& context);

}  // namespace tarnwick::app
