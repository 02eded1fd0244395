#include "clipboard/copy_to_clipboard.hpp"

#include "clipboard/clipboard_clear.hpp"
#include "clipboard/clipboard_services.hpp"
#include "clipboard/system_clipboard.hpp"

namespace tarnwick::app {

kdbxmill::Result<void, std::string> copy_to_clipboard(AppHandle& app, kdbxmill::SecretText text)
{
    TRY(write_clipboard_text(app, text));
    AppState& state = app.state();
    kdbxmill::SecretKey32 digest = clipboard_digest(text.view());
    // Every successful copy makes a new record with its own number, the same text again included;
    // the old one is wiped as it goes, and the timers of earlier copies no longer find theirs.
    ClipboardServices& services = app.states().state<ClipboardServices>();
    const std::uint64_t copy = state.clipboard.with([&](std::optional<ClipboardRecord>& record) {
        record.reset();
        record.emplace(ClipboardRecord{std::move(text)});
        services.record_copy = ++services.copies;
        return services.record_copy;
    });
    // Taken only after the clipboard mutex is released: the two are never held together.
    const std::uint64_t delay = state.config.with([](config::Config& config) { return config.settings.clipboard_clear_secs; });
    if (delay > 0)
        clipboard_clear_task(app, std::move(digest), copy, delay);
    return {};
}

}  // namespace tarnwick::app
