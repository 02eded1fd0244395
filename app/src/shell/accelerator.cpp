/*
 * Translates an accelerator by peeling modifiers off the front and then looking up the one key
 * left; an unknown part makes the whole result empty. In "CmdOrCtrl+Shift+C" the two modifiers
 * give "<Primary><Shift>" and the remaining "C" gives "c".
 */
#include "shell/accelerator.hpp"

#include <utility>

namespace tarnwick::app {

std::string gtk_accelerator(std::string_view accelerator)
{
    if (accelerator.empty())
        return {};
    static constexpr std::pair<std::string_view, std::string_view> modifiers[] = {
        {"CmdOrCtrl", "<Primary>"}, {"Ctrl", "<Primary>"}, {"Shift", "<Shift>"}, {"Alt", "<Alt>"}};
    static constexpr std::pair<std::string_view, std::string_view> keys[] = {
        {",", "comma"}, {"Backspace", "BackSpace"}, {".", "period"}, {"Delete", "Delete"}};
    std::string text;
    std::string_view rest = accelerator;
    while (true) {
        // Searching from position 1 leaves a lone "+" as the key instead of splitting it.
        const auto plus = rest.find('+', 1);
        if (plus == std::string_view::npos)
            break;
        const std::string_view part = rest.substr(0, plus);
        bool known = false;
        for (const auto& [name, gtk] : modifiers)
            if (part == name) {
                text += gtk;
                known = true;
            }
        if (!known)
            return {};
        rest = rest.substr(plus + 1);
    }
    for (const auto& [name, gtk] : keys)
        if (rest == name)
            return text + std::string(gtk);
    // Letters are lowered because Shift is written as a modifier of its own. Lowercase input is
    // refused.
    if (rest.size() == 1 && ((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= '0' && rest[0] <= '9')))
        return text + static_cast<char>(rest[0] >= 'A' && rest[0] <= 'Z' ? rest[0] - 'A' + 'a' : rest[0]);
    return {};
}

}  // namespace tarnwick::app
