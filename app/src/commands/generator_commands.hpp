#pragma once
// The password and passphrase generators as commands: their specs decoded from an object or an
// array of the fields in order, every field optional.

#include "dispatch/command.hpp"
#include "generate/passphrase.hpp"
#include "generate/password.hpp"

namespace tarnwick::app {

Decoded<generate::GeneratorRecipe> decode_generator_recipe(const JsonValue& value);
Decoded<generate::PassphraseRecipe> decode_passphrase_recipe(const JsonValue& value);

CommandResult generate_password_command(CommandContext& context);
CommandResult generate_passphrase_command(CommandContext& context);

}  // namespace tarnwick::app
