#pragma once
// The replies bodies answer: unit as null, flags, texts, secrets (wiped once written), and
// records written member by member in their wire order.

#include <string>
#include <string_view>

#include "dispatch/command.hpp"
#include "json/json_writer.hpp"

namespace tarnwick::app {

CommandResult reply_null();
CommandResult reply_flag(bool value);
CommandResult reply_text(std::string_view text);
// Writes the secret as a JSON string and wipes the source.
CommandResult secret_to_json(kdbxmill::SecretText&& secret);

template <class Write>
CommandResult reply_with(Write write)
{
    JsonWriter writer;
    write(writer);
    return std::move(writer).finish();
}

// A failure with its display text.
inline CommandResult refuse(std::string text)
{
    return kdbxmill::fail(std::move(text));
}

}  // namespace tarnwick::app
