/*
 * Carries the browser protocol's requests into the running application. A pairing question gets an
 * id, goes to the main window as a JSON event and holds its caller until ask_question returns;
 * only a pairing answer yields a name. The other requests go to the vault, the lock routine or the
 * window.
 */
#include "browser/app_browser_host.hpp"

#include <utility>
#include <variant>

#include "json/json_writer.hpp"
#include "state/local_change.hpp"
#include "unlock/vault_lifecycle.hpp"
#include "vault/vault_access.hpp"
#include "windows/main_window.hpp"
#include "windows/questions.hpp"

namespace tarnwick::app {

std::optional<std::string> pairing_prompt_json(std::uint64_t id, std::string_view database,
                                               std::optional<std::string_view> taken)
{
    JsonWriter out;
    out.begin_object();
    out.key("id").number(id);
    out.key("database").string(database);
    out.key("taken");
    if (taken)
        out.string(*taken);
    else
        out.null();
    out.end_object();
    auto text = std::move(out).finish();
    if (!text)
        return std::nullopt;
    return std::string(text->view());
}

void AppBrowserHost::with_vault(const browser::VaultCallback& callback)
{
    vault::VaultAccess(app_.state().vault).with_open_vault([&](vault::OpenVault* open) { callback(open); });
}

std::optional<std::string> AppBrowserHost::ask_pairing(std::string_view database, std::optional<std::string_view> taken,
                                                       const std::atomic<bool>& cancelled)
{
    AppState& state = app_.state();
    const std::uint64_t id = next_question_id(state);
    const std::optional<std::string> prompt = pairing_prompt_json(id, database, taken);
    // Checked before the question is asked, so a text that cannot be encoded raises no window.
    if (!prompt)
        return std::nullopt;
    const Question question{
        .id = id,
        .wait = pairing_wait,
        .cancelled = &cancelled,
        .show =
            [&] {
                show_main_window(app_, true);
                app_.shell().emit("browser-pairing", *prompt);
            },
    };
    QuestionOutcome outcome = ask_question(state, question);
    // Of the ends without an answer, only cancellation tells the page to withdraw its prompt.
    if (outcome.end == QuestionEnd::Cancelled) {
        app_.shell().emit("browser-pairing-withdrawn", "null");
        return std::nullopt;
    }
    if (outcome.end != QuestionEnd::Answered)
        return std::nullopt;
    if (auto* pairing = std::get_if<PromptAnswer::Pairing>(&outcome.answer->value))
        return std::move(pairing->name);
    return std::nullopt;
}

void request_unlock_window(AppHandle& app)
{
    // The exchange sets the flag and reads its old value in one step, so of two simultaneous
    // callers only one shows the window.
    if (!app.state().window_shown.exchange(true))
        show_main_window(app, true);
}

void AppBrowserHost::request_unlock()
{
    request_unlock_window(app_);
}

void AppBrowserHost::lock_vault()
{
    // Qualified because the plain name would find this member, not the free function.
    app::lock_vault(app_, app_.state());
}

void AppBrowserHost::vault_changed()
{
    AppState& state = app_.state();
    // The path is copied out, so the change is reported after the read has ended. With no vault
    // open, the page still gets its event.
    const auto path = vault::VaultAccess(state.vault).read([](const vault::OpenVault& open) { return open.path(); });
    if (path)
        send_local_change(state, *path);
    app_.shell().emit("vault-changed", "null");
}

}  // namespace tarnwick::app
