/*
 * Keeps the pending prompts in a map keyed by window label, and hands an answer to whoever waits
 * in the reply slot. A question is registered first, then its window is created on the main
 * thread. Whoever removes the entry gets its id, and answer_prompt delivers only while the slot
 * still holds that id. A second removal under the same label finds nothing, so one question is not
 * answered twice. The map and the slot have a mutex each, and no function here holds both at once.
 */
#include "windows/prompt_windows.hpp"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

namespace tarnwick::app {

PromptSize prompt_window_size(PromptKind kind, const nlohmann::ordered_json& question)
{
    if (kind == PromptKind::Ssh)
        return {560, 460};
    if (question.is_object()) {
        const auto candidates = question.find("candidates");
        if (candidates != question.end() && candidates->is_array()) {
            const auto n = static_cast<int>(candidates->size());
            // Two candidates give 300 + 36 * 3 = 408, eight give 624, and from nine on (660) the
            // height stays at 640. An empty list gives 336, the same as no list.
            return {520, std::min(300 + 36 * (n + 1), 640)};
        }
    }
    return {520, 336};
}

std::string prompt_label(PromptKind kind, std::uint64_t id)
{
    return kind == PromptKind::Ssh ? fmt::format("prompt-ssh-{}", id) : fmt::format("prompt-{}", id);
}

std::optional<std::pair<std::uint64_t, PromptKind>> take_pending_prompt(Guarded<PromptMap>& prompts,
                                                                       std::string_view label)
{
    const std::lock_guard lock(prompts.mutex);
    auto found = prompts.value.find(label);
    if (found == prompts.value.end())
        return std::nullopt;
    // Copied out before the erase, which destroys the entry.
    std::pair<std::uint64_t, PromptKind> taken{found->second.id, found->second.kind};
    prompts.value.erase(found);
    return taken;
}

std::optional<std::uint64_t> take_window_prompt(Guarded<PromptMap>& prompts, std::string_view label, PromptKind kind,
                                                bool settled_required, system::Clock::Monotonic now)
{
    const std::lock_guard lock(prompts.mutex);
    const auto found = prompts.value.find(label);
    if (found == prompts.value.end() || found->second.kind != kind)
        return std::nullopt;
    const std::optional<system::Clock::Monotonic>& ready = found->second.ready_at;
    // A click that comes before the window was shown for a second is no answer yet.
    if (settled_required && (!ready || now - *ready < std::chrono::seconds(1)))
        return std::nullopt;
    const std::uint64_t id = found->second.id;
    prompts.value.erase(found);
    return id;
}

PromptAnswer declined_answer(PromptKind kind)
{
    if (kind == PromptKind::Ssh)
        return PromptAnswer{PromptAnswer::Ssh{false}};
    return PromptAnswer{PromptAnswer::Passkey{std::nullopt}};
}

void answer_prompt(Guarded<std::optional<PromptReply>>& slot, std::uint64_t id, PromptAnswer answer)
{
    const std::lock_guard lock(slot.mutex);
    if (!slot.value || slot.value->id != id)
        return;
    // The slot is emptied under the lock before the send, so a repeated answer with this id finds
    // nothing waiting.
    PromptReply reply = std::move(*slot.value);
    slot.value.reset();
    (void)std::move(reply.answer).send(std::move(answer));  // a requester that stopped waiting is no error
}

void open_prompt_window(AppHandle& app, std::uint64_t id, PromptKind kind, nlohmann::ordered_json question)
{
    AppState& state = app.state();
    const PromptSize size = prompt_window_size(kind, question);
    const std::string label = prompt_label(kind, id);
    {
        const std::lock_guard lock(state.prompts.mutex);
        // Registered before the window exists, so its page finds the question as soon as it loads.
        // The lock ends with this block and is not held during the hop to the main thread.
        state.prompts.value.insert_or_assign(label, PendingPrompt{id, kind, std::move(question), std::nullopt});
    }
    const WindowOptions options{
        .label = label,
        .page = "index.html",
        .title = "Tarnwick",
        .start_script = "window.__WINDOW__ = 'prompt';",
        .prompt = true,
        .width = size.width,
        .height = size.height,
    };
    auto made = on_main_thread(app.shell(), [&] { return app.shell().create_window(options); });
    if (made)
        return;
    fmt::print(stderr, "could not open a prompt window: {}\n", made.error());
    // An entry already withdrawn by now gets no declined answer.
    if (auto taken = take_pending_prompt(state.prompts, label))
        answer_prompt(state.prompt_reply, taken->first, declined_answer(taken->second));
}

void close_prompt_window(AppHandle& app, PromptKind kind, std::uint64_t id)
{
    // The entry goes first, so a click made before the window closes finds no question.
    const std::string label = prompt_label(kind, id);
    (void)take_pending_prompt(app.state().prompts, label);
    // The label is captured by copy, since the posted work may run after this function has
    // returned.
    app.shell().post([&app, label] { (void)app.shell().close_window(label); });
}

}  // namespace tarnwick::app
