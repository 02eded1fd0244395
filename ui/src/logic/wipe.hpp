#pragma once
// Texts that held a secret are zeroed before they are emptied, so the page's freed memory keeps
// no copy of them.
#include <string>

namespace tarnwick::ui {

// Zeros a text's bytes before it is emptied; secrets read from inputs go through it.
void wipe(std::string& text);

}  // namespace tarnwick::ui
