/*
 * Overwrites a text in place, then empties it; after clear() there would be no characters left to
 * fill.
 */
#include "logic/wipe.hpp"

#include <algorithm>

namespace tarnwick::ui {

void wipe(std::string& text)
{
    std::fill(text.begin(), text.end(), '\0');
    text.clear();
}

}  // namespace tarnwick::ui
