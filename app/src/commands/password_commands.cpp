#include "commands/password_commands.hpp"

#include "dispatch/reply.hpp"
#include "strength/strength.hpp"
#include "system/clock.hpp"

namespace tarnwick::app {

CommandResult password_strength_command(CommandContext& context)
{
    // Taken out of the arguments, so the estimate's end wipes it.
    kdbxmill::SecretText password = std::move(context.args.secret("password"));
    const strength::Strength rated =
        strength::password_strength(std::move(password), context.args.text("name"),
                                    strength::reference_year(system::system_clock()));
    return reply_with([&](JsonWriter& writer) { writer.raw(strength::to_json(rated).dump()); });
}

}  // namespace tarnwick::app
