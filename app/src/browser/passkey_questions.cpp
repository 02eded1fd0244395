// The browser host's passkey questions: each in a prompt window of its own, which the page fills
// from the question registered under its label and answers with browser_passkey_answer.
#include <algorithm>
#include <chrono>
#include <utility>
#include <variant>

#include "browser/app_browser_host.hpp"
#include "state/passkey_choice.hpp"
#include "windows/prompt_windows.hpp"
#include "windows/questions.hpp"

namespace tarnwick::app {
namespace {

// Beyond the page's own time-out the prompt waits a little longer, so that the page's countdown,
// which declines at zero, is what ends a question nobody answered.
constexpr std::chrono::seconds passkey_grace{5};
// No question waits longer than this, whatever a caller passes (the protocol's longest is ten
// minutes); it keeps the deadline's arithmetic far from overflowing.
constexpr std::uint64_t longest_timeout_ms = 24ull * 60 * 60 * 1000;

nlohmann::ordered_json passkey_question(std::uint64_t id, std::string_view kind, std::string_view relying_party,
                                        std::string_view origin, std::optional<std::string_view> username,
                                        std::span<const passkey::PasskeyCandidate> candidates,
                                        std::uint64_t timeout_ms)
{
    nlohmann::ordered_json question = nlohmann::ordered_json::object();
    question["id"] = id;
    question["kind"] = kind;
    question["relying_party"] = relying_party;
    question["origin"] = origin;
    question["username"] = username ? nlohmann::ordered_json(*username) : nlohmann::ordered_json(nullptr);
    nlohmann::ordered_json offered = nlohmann::ordered_json::array();
    for (const passkey::PasskeyCandidate& candidate : candidates) {
        nlohmann::ordered_json row = nlohmann::ordered_json::object();
        row["entry_id"] = candidate.entry_id;
        row["title"] = candidate.title;
        row["username"] = candidate.username;
        row["has_passkey"] = candidate.has_passkey;
        offered.push_back(std::move(row));
    }
    question["candidates"] = std::move(offered);
    question["timeout_ms"] = timeout_ms;
    return question;
}

struct PasskeyAsk {
    std::string_view kind;
    std::string_view relying_party;
    std::string_view origin;
    std::optional<std::string_view> username;
    std::span<const passkey::PasskeyCandidate> candidates;
    std::uint64_t timeout_ms = 0;
};

// The user's choice, or none: declined, closed, timed out, the client gone, the vault locked.
std::optional<PasskeyChoice> ask_passkey(AppHandle& app, const PasskeyAsk& ask, const std::atomic<bool>& cancelled)
{
    AppState& state = app.state();
    const std::uint64_t id = next_question_id(state);
    const std::uint64_t timeout_ms = std::min(ask.timeout_ms, longest_timeout_ms);
    const Question question{
        .id = id,
        .wait = std::chrono::milliseconds(timeout_ms) + passkey_grace,
        .cancelled = &cancelled,
        .show =
            [&] {
                open_prompt_window(app, id, PromptKind::Passkey,
                                   passkey_question(id, ask.kind, ask.relying_party, ask.origin, ask.username,
                                                    ask.candidates, ask.timeout_ms));
            },
    };
    QuestionOutcome outcome = ask_question(state, question);
    // Also for a question never shown: closing finds nothing then.
    close_prompt_window(app, PromptKind::Passkey, id);
    if (outcome.end != QuestionEnd::Answered)
        return std::nullopt;
    const auto* passkey = std::get_if<PromptAnswer::Passkey>(&outcome.answer->value);
    if (passkey == nullptr || !passkey->choice_json)
        return std::nullopt;
    return read_passkey_choice(*passkey->choice_json);
}

}  // namespace

browser::PasskeyCreateAnswer AppBrowserHost::ask_passkey_create(std::string_view relying_party, std::string_view origin,
                                                                std::string_view username,
                                                                std::span<const passkey::PasskeyCandidate> candidates,
                                                                std::uint64_t timeout_ms,
                                                                const std::atomic<bool>& cancelled)
{
    std::optional<PasskeyChoice> choice =
        ask_passkey(app_, {"create", relying_party, origin, username, candidates, timeout_ms}, cancelled);
    if (!choice)
        return {browser::PasskeyCreateAnswer::Declined{}};
    if (!choice->entry)
        return {browser::PasskeyCreateAnswer::New{}};
    return {browser::PasskeyCreateAnswer::Entry{std::move(*choice->entry)}};
}

std::optional<std::string> AppBrowserHost::ask_passkey_sign_in(std::string_view relying_party, std::string_view origin,
                                                               std::span<const passkey::PasskeyCandidate> candidates,
                                                               std::uint64_t timeout_ms,
                                                               const std::atomic<bool>& cancelled)
{
    std::optional<PasskeyChoice> choice =
        ask_passkey(app_, {"sign-in", relying_party, origin, std::nullopt, candidates, timeout_ms}, cancelled);
    // "new" means nothing to a sign-in.
    if (!choice || !choice->entry)
        return std::nullopt;
    return std::move(choice->entry);
}

}  // namespace tarnwick::app
