#pragma once
// Menu accelerators as the toolkit reads them: the shell's menus carry them in the toolkit-free
// form ("CmdOrCtrl+Shift+C"), and the GTK shell binds them in its own syntax.

#include <string>
#include <string_view>

namespace tarnwick::app {

// "CmdOrCtrl+Shift+C" as GTK writes accelerators ("<Primary><Shift>c"); empty when the text names
// no key GTK knows.
std::string gtk_accelerator(std::string_view accelerator);

}  // namespace tarnwick::app
