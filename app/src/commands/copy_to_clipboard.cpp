#include "commands/copy_to_clipboard.hpp"

namespace tarnwick::app {

kdbxmill::Result<void, std::string> copy_to_clipboard(AppHandle& app, kdbxmill::SecretText text)
{
    TRY(app.shell().write_clipboard(text));
    AppState& state = app.state();
    // The record replaced here is wiped as it goes.
    state.clipboard.with([&](std::optional<ClipboardRecord>& record) { record = ClipboardRecord{std::move(text)}; });
    return {};
}

}  // namespace tarnwick::app
