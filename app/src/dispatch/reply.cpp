/*
 * Builds the JSON of simple answers: fixed words are written as they are, texts and secrets go
 * through json_string.
 */
#include "dispatch/reply.hpp"

namespace tarnwick::app {

CommandResult reply_null()
{
    return kdbxmill::SecretBytes(std::string_view("null"));
}

CommandResult reply_flag(bool value)
{
    return kdbxmill::SecretBytes(std::string_view(value ? "true" : "false"));
}

CommandResult reply_text(std::string_view text)
{
    return json_string(text);
}

CommandResult secret_to_json(kdbxmill::SecretText&& secret)
{
    kdbxmill::SecretText source = std::move(secret);
    kdbxmill::SecretBytes json = json_string(source.view());
    // The clear must follow the writing, which reads this same buffer.
    source.bytes().clear();
    return json;
}

}  // namespace tarnwick::app
