#pragma once
// A passkey prompt window's answer to its own question.

#include "dispatch/command.hpp"
#include "json/json_value.hpp"
#include "state/passkey_choice.hpp"

namespace tarnwick::app {

// "new" or {"new": null}: a new entry; {"entry": "<id>"}: that entry. Anything else is refused
// with the reader's texts.
Decoded<PasskeyChoice> decode_passkey_choice(const JsonValue& value);

// {"choice"?}: no choice declines and is taken at once; a choice only from a window shown (and
// ready) for a whole second, so that a click meant for what stood there before cannot choose.
// Taken, the question gets the answer and its window closes; otherwise nothing happens. → null
CommandResult browser_passkey_answer(CommandContext& context);

}  // namespace tarnwick::app
