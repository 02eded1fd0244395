#include "windows/questions.hpp"

#include <algorithm>
#include <thread>
#include <utility>

#include "runtime/oneshot.hpp"

namespace tarnwick::app {
namespace {

bool raised(const Question& question)
{
    return question.cancelled && question.cancelled->load();
}

// The gate, held on return; none when the flag was raised first.
std::optional<std::unique_lock<std::mutex>> take_gate(AppState& state, const Question& question)
{
    std::unique_lock gate(state.question_gate, std::defer_lock);
    while (!gate.try_lock()) {
        if (raised(question))
            return std::nullopt;
        std::this_thread::sleep_for(question_slice);
    }
    if (raised(question))
        return std::nullopt;
    return gate;
}

// Puts the question's sender in the slot; an earlier one left there is dropped, which closes it.
runtime::OneshotReceiver<PromptAnswer> wait_in_slot(AppState& state, std::uint64_t id)
{
    auto [sender, receiver] = runtime::oneshot<PromptAnswer>();
    std::optional<PromptReply> earlier;
    {
        const std::lock_guard lock(state.prompt_reply.mutex);
        earlier = std::exchange(state.prompt_reply.value, PromptReply{id, std::move(sender)});
    }
    return std::move(receiver);
}

// The answer, or the slot's sender gone, if either comes within the slice; none otherwise. Looked
// at every few milliseconds: an answer waits at most that long for its asker.
std::optional<kdbxmill::Result<PromptAnswer, runtime::ChannelClosed>> receive_within(
    runtime::OneshotReceiver<PromptAnswer>& receiver, std::chrono::steady_clock::duration slice)
{
    constexpr std::chrono::milliseconds step{5};
    const auto end = std::chrono::steady_clock::now() + slice;
    for (;;) {
        auto event = receiver.recv();
        if (event.poll())
            return event.take();
        const auto now = std::chrono::steady_clock::now();
        if (now >= end)
            return std::nullopt;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(step, end - now));
    }
}

QuestionOutcome wait_for_answer(AppState& state, const Question& question, system::Clock::Monotonic deadline,
                                runtime::OneshotReceiver<PromptAnswer>& receiver)
{
    for (;;) {
        const system::Clock::Monotonic now = state.clock.monotonic();
        const auto remaining = std::max(std::chrono::steady_clock::duration::zero(), deadline - now);
        const auto slice = std::min<std::chrono::steady_clock::duration>(remaining, question_slice);
        if (auto received = receive_within(receiver, slice)) {
            if (!*received)
                return {QuestionEnd::NoAnswer};
            return {QuestionEnd::Answered, std::move(**received)};
        }
        if (raised(question))
            return {QuestionEnd::Cancelled};
        if (remaining <= question_slice)
            return {QuestionEnd::NoAnswer};
    }
}

}  // namespace

QuestionOutcome ask_question(AppState& state, const Question& question)
{
    auto gate = take_gate(state, question);
    if (!gate)
        return {QuestionEnd::NotShown};
    auto receiver = wait_in_slot(state, question.id);
    // The wait counts from the moment the question is shown.
    const system::Clock::Monotonic deadline = state.clock.monotonic() + question.wait;
    if (question.show)
        question.show();
    QuestionOutcome outcome = wait_for_answer(state, question, deadline, receiver);
    std::optional<PromptReply> left;
    {
        const std::lock_guard lock(state.prompt_reply.mutex);
        left = std::exchange(state.prompt_reply.value, std::nullopt);
    }
    return outcome;
}

}  // namespace tarnwick::app
