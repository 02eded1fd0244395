/*
 * Removes a copied secret from the clipboard when a timer runs out or at a lock. Both paths read
 * the clipboard, compare SHA-256 digests, and empty it only on a match. The record in AppState is
 * touched under its mutex, while reading and emptying the clipboard happen outside it.
 */
#include "clipboard/clipboard_clear.hpp"

#include <limits>
#include <memory>

#include "clipboard/clipboard_services.hpp"
#include "clipboard/system_clipboard.hpp"
#include "vault/open/secret_digest.hpp"

namespace tarnwick::app {

namespace {

std::chrono::seconds timer_delay(std::uint64_t delay_secs)
{
    // The delay is unsigned but the seconds count is signed: with a 64-bit count,
    // 18446744073709551615 would convert to -1 and fall due at once, so it is capped at
    // 9223372036854775807.
    constexpr auto longest = static_cast<std::uint64_t>(std::numeric_limits<std::chrono::seconds::rep>::max());
    return std::chrono::seconds(static_cast<std::chrono::seconds::rep>(std::min(delay_secs, longest)));
}

}  // namespace

kdbxmill::SecretKey32 clipboard_digest(std::string_view text)
{
    return vault::secret_sha256({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

void clipboard_clear_task(AppHandle& app, kdbxmill::SecretKey32 digest, std::uint64_t copy, std::uint64_t delay_secs)
{
    // The step owns the digest; it is wiped when the step has run, or with the step when the
    // runtime ends before the delay did.
    auto owned = std::make_shared<kdbxmill::SecretKey32>(digest);
    app.states().state<ClipboardServices>().timers->start(timer_delay(delay_secs), [&app, owned, copy] {
        clear_if_unchanged(app, *owned, copy);
    });
}

void clear_if_unchanged(AppHandle& app, const kdbxmill::SecretKey32& digest, std::uint64_t copy)
{
    AppState& state = app.state();
    // The clipboard is read before the record is looked at: never under the clipboard mutex.
    const bool clipboard_unchanged = [&] {
        kdbxmill::SecretText shown = read_clipboard_text(app);
        return clipboard_digest(shown.view()) == digest;
    }();
    const ClipboardServices& services = app.states().state<ClipboardServices>();
    const bool take = state.clipboard.with([&](std::optional<ClipboardRecord>& record) {
        // The copy number settles the case of the same text copied twice: the timer of copy 1
        // finds record_copy at 2 and leaves the record alone.
        if (!record || services.record_copy != copy || clipboard_digest(record->text.view()) != digest || !clipboard_unchanged)
            return false;
        record.reset();
        return true;
    });
    if (take)
        empty_clipboard(app);
}

void clear_clipboard_on_lock(AppHandle& app)
{
    // The record is taken out in one step under the mutex, so a clear timer that fires later finds
    // none and does nothing.
    std::optional<ClipboardRecord> taken =
        app.state().clipboard.with([](std::optional<ClipboardRecord>& record) { return std::exchange(record, std::nullopt); });
    if (!taken)
        return;
    kdbxmill::SecretText shown = read_clipboard_text(app);
    if (clipboard_digest(shown.view()) == clipboard_digest(taken->text.view()))
        empty_clipboard(app);
}

}  // namespace tarnwick::app
