#pragma once
// The auxiliary windows: preferences (also opened at its import section) and the password
// generator. One window per label; asking again brings the open one forward.

#include "shell/shell.hpp"

namespace tarnwick::app {

enum class AuxWindow { Preferences = 0, PreferencesImport = 1, Generator = 2 };

// On the main thread. Failures are printed on standard error, not returned.
void open_aux_window(Shell& shell, AuxWindow kind);

}  // namespace tarnwick::app
