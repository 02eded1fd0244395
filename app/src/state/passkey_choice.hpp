#pragma once
// The user's pick in a passkey prompt, and its text on the reply slot (PromptAnswer::Passkey):
// "new", or {"entry": "<id>"} with the id as the page sent it (the asker checks it against the
// entries it offered).

#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::app {

struct PasskeyChoice {
    std::optional<std::string> entry;  // none: a new entry
    friend bool operator==(const PasskeyChoice&, const PasskeyChoice&) = default;
};

std::string passkey_choice_text(const PasskeyChoice& choice);
// None for a text passkey_choice_text did not write.
std::optional<PasskeyChoice> read_passkey_choice(std::string_view text);

}  // namespace tarnwick::app
