#pragma once
// Putting one question to the user and waiting for its answer, whatever the question is (pairing
// a browser, choosing a passkey, allowing an SSH signature): the application asks one question at
// a time (the gate), the asker's answer arrives through the reply slot, and the wait gives up at
// its deadline, when the slot's sender goes, or when the asker's client went away.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "state/app_state.hpp"

namespace tarnwick::app {

// How the wait for an answer ended.
enum class QuestionEnd {
    Answered,   // an answer arrived (of whatever kind: the asker reads it)
    NoAnswer,   // the deadline passed, or the slot was emptied without an answer
    Cancelled,  // the asker's flag was raised while the question was shown
    NotShown,   // the flag was raised while the question waited for the gate: nothing was shown
};

struct QuestionOutcome {
    QuestionEnd end = QuestionEnd::NoAnswer;
    std::optional<PromptAnswer> answer = {};
};

struct Question {
    std::uint64_t id = 0;
    // How long the shown question waits, on the state's monotonic clock.
    std::chrono::milliseconds wait{0};
    // The asker's: raised when its client went away. Read between slices of 50 ms.
    const std::atomic<bool>* cancelled = nullptr;
    // Shows the question, once the gate is held and the slot waits for `id`.
    std::function<void()> show;
};

// The time a slice of the wait lasts: a raised flag is noticed within it.
inline constexpr std::chrono::milliseconds question_slice{50};

// Takes the gate (retrying every slice while another question holds it, giving up when the flag
// is raised), puts `id` in the reply slot, shows the question and waits; the slot is emptied and
// the gate released before it returns.
QuestionOutcome ask_question(AppState& state, const Question& question);

}  // namespace tarnwick::app
