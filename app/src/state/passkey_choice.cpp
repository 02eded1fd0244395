/*
 * Converts a passkey choice to JSON text and back, accepting just the two shapes it writes.
 */
#include "state/passkey_choice.hpp"

#include <nlohmann/json.hpp>

namespace tarnwick::app {

std::string passkey_choice_text(const PasskeyChoice& choice)
{
    if (!choice.entry)
        return R"("new")";
    // Invalid UTF-8 in the id is replaced instead of making dump throw.
    return nlohmann::json{{"entry", *choice.entry}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<PasskeyChoice> read_passkey_choice(std::string_view text)
{
    // With exceptions off, malformed text gives a discarded value, which fails both tests below.
    const nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
    if (value == "new")
        return PasskeyChoice{};
    if (value.is_object() && value.size() == 1 && value.contains("entry") && value["entry"].is_string())
        return PasskeyChoice{value["entry"].get<std::string>()};
    return std::nullopt;
}

}  // namespace tarnwick::app
