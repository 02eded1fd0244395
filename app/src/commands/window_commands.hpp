#pragma once
// The commands of the prompt and auxiliary windows, which act on the window that called them.

#include "dispatch/command.hpp"
#include "windows/aux_window.hpp"

namespace tarnwick::app {

struct WindowRequest {
    enum class Do { Open, Close };
    Do what = Do::Close;
    AuxWindow window = AuxWindow::Preferences;  // Open only
};

// {"do": "open", "name": "preferences" | "import" | "generator" (or 0, 1, 2)} or {"do": "close"}.
Decoded<WindowRequest> decode_window_request(const JsonValue& value);

CommandResult prompt_ready(CommandContext& context);
CommandResult prompt_question(CommandContext& context);
CommandResult window_request(CommandContext& context);

}  // namespace tarnwick::app
