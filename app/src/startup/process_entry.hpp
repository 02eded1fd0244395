#pragma once
// What the process does before it becomes the application: hardening, and the choice between the
// browser relay and the application.

#include <string_view>

#include "browser/manifest.hpp"

namespace tarnwick::app {

// The Firefox add-on ID of the KeePassXC-Browser extension (the one the manifest allows); a
// browser starting this program as its native-messaging host passes it among the arguments.
inline constexpr std::string_view browser_extension_id = browser::extension_addon_id;

// No core files, and no other process of the user may read this one's memory (ptrace, /proc).
// Failures are ignored: the start goes on either way.
void harden_process();

// Whether an argument after the program's name equals the add-on ID, byte for byte.
bool selects_relay(int argc, const char* const* argv);

}  // namespace tarnwick::app
