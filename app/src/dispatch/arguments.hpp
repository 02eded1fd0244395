#pragma once
// Decoding a command's arguments from the request body, one by one in declaration order; the
// first failure decides the rejection, and what was decoded before it is released (secrets wiped).

#include <span>
#include <string>
#include <string_view>

#include "dispatch/command.hpp"
#include "dispatch/request.hpp"

namespace tarnwick::app {

// "invalid args `{}` for command `{}`: {}" with the key, the command and the cause.
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view cause);
// "command {} missing required key {}"
std::string missing_key_text(std::string_view command, std::string_view key);

kdbxmill::Result<Arguments, std::string> decode_arguments(std::string_view command, std::span<const ArgumentRule> rules,
                                                          const RequestBody& body);

}  // namespace tarnwick::app
