/*
 * Reports and switches the browser integration and passes on the page's answer to a pairing
 * question. Switching runs in a fixed order: manifest, saved setting, then a fresh status as the
 * reply. A refusal at one step ends the command there.
 */
#include "commands/browser_commands.hpp"

#include <mutex>

#include "app/app_handle.hpp"
#include "browser/browser_status.hpp"
#include "commands/config_commands.hpp"
#include "config/config_writer.hpp"
#include "dispatch/reply.hpp"
#include "services/browser_manifest.hpp"
#include "windows/prompt_windows.hpp"

namespace tarnwick::app {
namespace {

CommandResult reply_status(AppState& state)
{
    const BrowserStatus status = TRY(current_browser_status(state));
    return reply_with([&](JsonWriter& out) { write_browser_status(out, status); });
}

}  // namespace

CommandResult browser_status(CommandContext& context)
{
    return reply_status(context.state());
}

CommandResult browser_set(CommandContext& context)
{
    AppState& state = context.state();
    const bool enabled = context.args.flag("enabled");
    // The manifest first: when Firefox cannot be pointed here, the setting stays as it was.
    TRY(set_browser_manifest(context.app.services(), enabled));
    {
        // Held for this block only: the mutex guards the configuration while it is changed and
        // saved, and is free again before the status is read.
        const std::lock_guard config_lock(state.config.mutex);
        auto changed = config::change_config(
            state.config_path, state.config.value,
            [&](config::Config& loaded) { loaded.settings.browser_integration = enabled; }, state.clock);
        if (!changed)
            return refuse(config_failure(state, changed.error()));
    }
    return reply_status(state);
}

CommandResult browser_pairing_answer(CommandContext& context)
{
    const std::uint64_t id = context.args.count("id");
    // A missing name arrives as an empty optional, which is the refusal to pair.
    answer_prompt(context.state().prompt_reply, id, PromptAnswer{PromptAnswer::Pairing{context.args.optional_text("name")}});
    return reply_null();
}

}  // namespace tarnwick::app
