/*
 * Hands the page's secret text to the clipboard, but only once the handler's state is available.
 */
#include "commands/clipboard_text.hpp"

#include "clipboard/copy_to_clipboard.hpp"
#include "dispatch/reply.hpp"

namespace tarnwick::app {

CommandResult copy_text(CommandContext& context)
{
    TRY(context.handler_state());
    TRY(copy_to_clipboard(context.app, std::move(context.args.secret("text"))));
    return reply_null();
}

}  // namespace tarnwick::app
