#pragma once
// Creating a group under a parent and changing a group's name, notes or icon.

#include "dispatch/command.hpp"
#include "json/decode.hpp"
#include "vault/edit/group_edit.hpp"

namespace tarnwick::app {

// An object, or the array [name, notes, icon]; null leaves a part as it is.
Decoded<vault::GroupEdit> decode_group_edit(const JsonValue& value);

CommandResult create_group(CommandContext& context);
CommandResult update_group(CommandContext& context);

}  // namespace tarnwick::app
