#include "commands/clipboard_copies.hpp"

#include "clipboard/copy_to_clipboard.hpp"
#include "commands/entry_commands.hpp"
#include "dispatch/reply.hpp"

namespace tarnwick::app {

// The copy runs on the blocking pool right after the body, which waits there for the shell's
// main thread when the shell's clipboard is used; the runtime's threads never wait for it.
CommandResult copy_secret(CommandContext& context)
{
    kdbxmill::SecretText value =
        TRY(field_value_body(context.app, false, context.args.text("id"), context.args.text("field")));
    TRY(copy_to_clipboard(context.app, std::move(value)));
    return reply_null();
}

CommandResult copy_totp(CommandContext& context)
{
    vault::OtpView view = TRY(totp_body(context.app, false, context.args.text("id")));
    // Of the view only the code goes on, as a secret; the plain copy in the view is wiped.
    kdbxmill::SecretText code(view.code);
    kdbxmill::secure_wipe(view.code.data(), view.code.size());
    TRY(copy_to_clipboard(context.app, std::move(code)));
    return reply_null();
}

}  // namespace tarnwick::app
