#pragma once
// The quick-unlock commands (reading the state, recording the choice, forgetting a key, unlocking
// with the kept key) and the storage notes.

#include "dispatch/command.hpp"

namespace tarnwick::app {

// What led to an unlock request: the user ("owner"), or a program that brought the window forward.
enum class ShowCause { Owner, Program };
Decoded<ShowCause> decode_show_cause(const JsonValue& value);

// The title of the system prompt for the database: "Unlock " and the file's stem.
std::string unlock_prompt_title(const std::filesystem::path& path);

CommandResult unlock_state(CommandContext& context);
CommandResult unlock_set(CommandContext& context);
CommandResult unlock_forget(CommandContext& context);
CommandResult unlock_with_key(CommandContext& context);
CommandResult storage_status(CommandContext& context);
CommandResult key_file_answer_original(CommandContext& context);

}  // namespace tarnwick::app
