/*
 * Writes, reads and empties the clipboard through one of two backends, picked anew in each call.
 * With a Wayland display the work goes to the data-control client in ClipboardServices; otherwise
 * through_shell runs it on the shell. Writing reports its error to the caller, while reading and
 * emptying drop theirs.
 */
#include "clipboard/system_clipboard.hpp"

#include <cstdlib>
#include <vector>

#include "clipboard/clipboard_services.hpp"

namespace tarnwick::app {

namespace {

// KDE's clipboard manager, and others that follow it, keep a text offered with this hint out of
// their history.
constexpr std::string_view password_hint_type = "x-kde-passwordManagerHint";
constexpr std::string_view password_hint = "secret";

ClipboardServices& services(AppHandle& app)
{
    return app.states().state<ClipboardServices>();
}

// Runs the shell's clipboard call where the shell takes it.
template <class F>
auto through_shell(AppHandle& app, F work) -> decltype(work(app.shell()))
{
    // On the main thread the call is made directly: it would otherwise wait for work that this
    // same thread has to run.
    if (std::this_thread::get_id() == services(app).main_thread)
        return work(app.shell());
    return on_main_thread(app.shell(), [&app, work = std::move(work)]() mutable { return work(app.shell()); });
}

std::vector<wayland::OfferSource> password_offer(const kdbxmill::SecretText& text)
{
    std::vector<wayland::OfferSource> sources;
    // The bytes are cloned because the caller keeps its text, which copy_to_clipboard then digests
    // and moves into the record.
    sources.push_back({std::nullopt, text.bytes().clone()});
    sources.push_back({std::string(password_hint_type), kdbxmill::SecretBytes(password_hint)});
    return sources;
}

}  // namespace

bool wayland_session()
{
    return std::getenv("WAYLAND_DISPLAY") != nullptr;
}

kdbxmill::Result<void, std::string> write_clipboard_text(AppHandle& app, const kdbxmill::SecretText& text)
{
    if (wayland_session()) {
        auto offered = services(app).data_control.offer(password_offer(text));
        if (!offered)
            return kdbxmill::fail(wayland::data_control_error_text(offered.error()));
        return {};
    }
    return through_shell(app, [&text](Shell& shell) { return shell.write_clipboard(text); });
}

kdbxmill::SecretText read_clipboard_text(AppHandle& app)
{
    if (wayland_session()) {
        auto read = services(app).data_control.read_text();
        // After a failed read the digest differs from that of any non-empty secret, so the clear
        // routines leave the clipboard alone.
        return read ? std::move(*read) : kdbxmill::SecretText();
    }
    auto read = through_shell(app, [](Shell& shell) { return shell.read_clipboard(); });
    return read ? std::move(*read) : kdbxmill::SecretText();
}

void empty_clipboard(AppHandle& app)
{
    if (wayland_session()) {
        (void)services(app).data_control.clear();  // nothing is reported or retried
        return;
    }
    const kdbxmill::SecretText empty;
    (void)through_shell(app, [&empty](Shell& shell) { return shell.write_clipboard(empty); });
}

}  // namespace tarnwick::app
