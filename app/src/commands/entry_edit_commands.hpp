#pragma once
// Writing an entry from the entry editor's record: a new entry in a group, or an existing entry
// changed after its current state went into its history.

#include "dispatch/command.hpp"
#include "json/decode.hpp"
#include "vault/edit/entry_edit.hpp"

namespace tarnwick::app {

// An object, or the array of its parts in their order (at most 12, missing trailing parts
// absent); null leaves a part as it is, except the two lists of custom fields, which may be left
// out but not null.
Decoded<vault::EntryEdit> decode_entry_edit(const JsonValue& value);

CommandResult create_entry(CommandContext& context);
CommandResult update_entry(CommandContext& context);

}  // namespace tarnwick::app
