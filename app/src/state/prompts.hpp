#pragma once
// The questions the application asks the user in prompt windows, and the slot on which the one
// waiting asker receives its answer.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "runtime/oneshot.hpp"
#include "system/clock.hpp"

namespace tarnwick::app {

enum class PromptKind { Ssh, Passkey };

// A prompt window's registered question, kept under the window's label ("prompt-<id>").
struct PendingPrompt {
    std::uint64_t id = 0;
    PromptKind kind = PromptKind::Ssh;
    nlohmann::ordered_json question = {};  // as the asker built it
    // Set once, when the window's page reported it is shown: an approving answer counts only a
    // whole second after it.
    std::optional<system::Clock::Monotonic> ready_at = {};
};

using PromptMap = std::map<std::string, PendingPrompt, std::less<>>;

// What a waiting asker receives. The passkey choice is the page's JSON text of it, read by the
// browser side.
struct PromptAnswer {
    struct Pairing { std::optional<std::string> name; };
    struct Passkey { std::optional<std::string> choice_json; };
    struct Ssh { bool allowed = false; };
    std::variant<Pairing, Passkey, Ssh> value;
};

// The question being answered and where its answer goes; an empty answer (the channel dropped)
// tells the asker the question went away.
struct PromptReply {
    std::uint64_t id = 0;
    runtime::OneshotSender<PromptAnswer> answer;
};

}  // namespace tarnwick::app
