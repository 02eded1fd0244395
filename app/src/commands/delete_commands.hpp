#pragma once
// Deleting entries and groups by the recycle-bin rule (recycled first, removed for good once in
// the bin or with the bin switched off) and bringing a recycled entry back.

#include "dispatch/command.hpp"

namespace tarnwick::app {

CommandResult delete_entry(CommandContext& context);
CommandResult delete_group(CommandContext& context);
CommandResult restore_entry(CommandContext& context);

}  // namespace tarnwick::app
