/*
 * Reads and switches the login entry of the running program, whose path both commands ask the
 * services for first; a failure there ends the command before any entry is touched.
 */
#include "commands/autostart_commands.hpp"

#include "app/app_handle.hpp"
#include "config/autostart.hpp"
#include "dispatch/reply.hpp"

namespace tarnwick::app {
namespace {

// Handed to TRY_WITH, which turns the typed error into the refusal's text.
std::string text_of(const config::AutostartError& error)
{
    return error.message();
}

}  // namespace

CommandResult autostart_get(CommandContext& context)
{
    const std::filesystem::path program = TRY(context.app.services().program_path());
    return reply_flag(TRY_WITH(config::autostart_get(program), text_of));
}

CommandResult autostart_set(CommandContext& context)
{
    const std::filesystem::path program = TRY(context.app.services().program_path());
    return reply_flag(TRY_WITH(config::autostart_set(program, context.args.flag("enabled")), text_of));
}

}  // namespace tarnwick::app
