/*
 * Asks the user one question in a prompt window and blocks until an answer, a cancel or the
 * deadline. ask_in_prompt_window holds question_gate until it returns, so questions queue up and
 * prompt_reply serves one at a time. The answer comes through a oneshot channel whose sender sits
 * in that slot. Both waits wake about every 50 ms to look at cancel.
 */
#include "windows/prompt_question.hpp"

#include <thread>

#include "windows/prompt_windows.hpp"

namespace tarnwick::app {

namespace {

constexpr std::chrono::milliseconds step{50};

// The gate, or none once the request was cancelled while it waited.
std::optional<std::unique_lock<std::mutex>> take_gate(std::mutex& gate, const std::atomic<bool>& cancel)
{
    std::unique_lock lock(gate, std::defer_lock);
    while (!lock.try_lock()) {
        if (cancel.load())
            return std::nullopt;
        std::this_thread::sleep_for(step);
    }
    return lock;
}

std::optional<PromptAnswer> wait_for_answer(runtime::OneshotReceiver<PromptAnswer>& receiver,
                                            std::chrono::milliseconds wait, const std::atomic<bool>& cancel)
{
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        const auto remaining = deadline > now ? deadline - now : std::chrono::steady_clock::duration::zero();
        // Waits in steps: with 120 ms to go it waits 50, 50 and 20, and the last ends the loop
        // because remaining was within one step.
        auto received = receiver.blocking_recv_until(now + std::min<std::chrono::steady_clock::duration>(remaining, step));
        if (received)
            return *received ? std::optional(std::move(**received)) : std::nullopt;
        if (cancel.load() || remaining <= step)
            return std::nullopt;
    }
}

}  // namespace

std::optional<PromptAnswer> ask_in_prompt_window(AppHandle& app, PromptQuestion question,
                                                 const std::atomic<bool>& cancel)
{
    AppState& state = app.state();
    auto gate = take_gate(state.question_gate, cancel);
    if (!gate || cancel.load()) {
        close_prompt_window(app, question.kind, question.id);
        return std::nullopt;
    }
    auto [sender, receiver] = runtime::oneshot<PromptAnswer>();
    // The sender is in place before the window opens, so even an immediate answer finds it.
    state.prompt_reply.with([&](std::optional<PromptReply>& slot) { slot = PromptReply{question.id, std::move(sender)}; });
    open_prompt_window(app, question.id, question.kind, std::move(question.question));
    std::optional<PromptAnswer> answer = wait_for_answer(receiver, question.wait, cancel);
    state.prompt_reply.with([](std::optional<PromptReply>& slot) { slot.reset(); });
    close_prompt_window(app, question.kind, question.id);
    return answer;
}

}  // namespace tarnwick::app
