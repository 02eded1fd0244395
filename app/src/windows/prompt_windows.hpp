#pragma once
// Prompt windows: a question asked on behalf of a waiting requester, its window, and the one
// answer that reaches the requester through the reply slot.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "app/app_handle.hpp"

namespace tarnwick::app {

struct PromptSize {
    int width = 0;
    int height = 0;
    friend bool operator==(const PromptSize&, const PromptSize&) = default;
};

// ssh 560 x 460; passkey 520 x min(300 + 36 (n + 1), 640) with n candidates, else 520 x 336.
PromptSize prompt_window_size(PromptKind kind, const nlohmann::ordered_json& question);

// "prompt-<id>" for passkey questions, "prompt-ssh-<id>" for SSH questions: the two count their
// ids apart, and their windows never share a label.
std::string prompt_label(PromptKind kind, std::uint64_t id);

// Removes the label's pending prompt, answering its (id, kind).
std::optional<std::pair<std::uint64_t, PromptKind>> take_pending_prompt(Guarded<PromptMap>& prompts,
                                                                       std::string_view label);

// The question of the window with that label, taken (its id) when it is of this kind and, for an
// answer that needs it, its window reported itself ready at least a whole second before `now`;
// otherwise none, and the question stays.
std::optional<std::uint64_t> take_window_prompt(Guarded<PromptMap>& prompts, std::string_view label, PromptKind kind,
                                                bool settled_required, system::Clock::Monotonic now);

// What declining in the window sends: not allowed, or no passkey.
PromptAnswer declined_answer(PromptKind kind);

// Delivers the answer when the slot waits for that id; otherwise drops it.
void answer_prompt(Guarded<std::optional<PromptReply>>& slot, std::uint64_t id, PromptAnswer answer);

// Registers the question and opens its window; a window that cannot be made answers declined.
void open_prompt_window(AppHandle& app, std::uint64_t id, PromptKind kind, nlohmann::ordered_json question);
// Withdraws the question without answering it and closes its window.
void close_prompt_window(AppHandle& app, PromptKind kind, std::uint64_t id);

}  // namespace tarnwick::app
