/*
 * Puts the new password first; once twenty are held, the next one pushes out the oldest.
 */
#include "screens/generator/history.hpp"

namespace tarnwick::ui {

std::vector<std::string> remember(std::vector<std::string> history, std::string password)
{
    history.insert(history.begin(), std::move(password));
    if (history.size() > history_size)
        history.resize(history_size);
    return history;
}

}  // namespace tarnwick::ui
