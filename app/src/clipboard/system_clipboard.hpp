#pragma once
// The clipboard as the program meets it at this moment: Wayland data control while the
// environment names a Wayland display (set at all, even empty), else the shell's clipboard. The
// choice is made at every call. Shell calls are made on the main thread; from any other thread
// they wait for it there.

#include <string>

#include "app/app_handle.hpp"
#include "util/result.hpp"
#include "util/secret.hpp"

namespace tarnwick::app {

bool wayland_session();

// Puts the text on the clipboard. Under Wayland it is offered as a text and with the password
// manager's hint, on every seat. Fails with the data-control client's or the shell's text.
kdbxmill::Result<void, std::string> write_clipboard_text(AppHandle& app, const kdbxmill::SecretText& text);

// What the clipboard holds as text; a failed read is the empty text.
kdbxmill::SecretText read_clipboard_text(AppHandle& app);

// Empties the clipboard; a failure is dropped. Under Wayland this withdraws our own offer and
// leaves no selection: the shell's clipboard cannot reach data control.
void empty_clipboard(AppHandle& app);

}  // namespace tarnwick::app
