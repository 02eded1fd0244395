/*
 * Gives command bodies their calling window and the shared state, where handler_state turns a
 * missing state into a refusal.
 */
#include "dispatch/command.hpp"

#include <fmt/format.h>

#include "app/app_handle.hpp"

namespace tarnwick::app {

kdbxmill::Result<std::string, std::string> CommandContext::calling_window() const
{
    if (!window_label)
        return kdbxmill::fail(std::string("current webview is not a WebviewWindow"));
    return *window_label;
}

AppState& CommandContext::state() const
{
    return app.state();
}

kdbxmill::Result<AppState*, std::string> CommandContext::handler_state() const
{
    // Only a raw pointer leaves this function; the local handle ends here, so the caller relies on
    // the app to keep the state.
    if (auto state = app.states().try_state<AppState>())
        return state.get();
    return kdbxmill::fail(fmt::format("state not managed for field `state` on command `{}`. You must call "
                                      "`.manage()` before using this command",
                                      command));
}

}  // namespace tarnwick::app
