#pragma once
// One question asked in a prompt window on behalf of a waiting requester (an SSH client, a
// browser page): one question at a time in the whole application, its window, its answer or the
// end of the wait, and the window withdrawn before the next question may start.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>

#include <nlohmann/json.hpp>

#include "app/app_handle.hpp"

namespace tarnwick::app {

struct PromptQuestion {
    PromptKind kind = PromptKind::Ssh;
    std::uint64_t id = 0;
    nlohmann::ordered_json question;
    std::chrono::milliseconds wait{0};  // how long the answer is waited for once the window is open
};

// Waits for the question gate (giving up when the request is cancelled), opens the window and
// waits for the answer in 50 ms steps until it comes, the wait ends, the reply slot is dropped
// (the lock routine) or the request is cancelled. The question's registration and window are gone
// before the gate is released. None when no answer came.
std::optional<PromptAnswer> ask_in_prompt_window(AppHandle& app, PromptQuestion question,
                                                 const std::atomic<bool>& cancel);

}  // namespace tarnwick::app
