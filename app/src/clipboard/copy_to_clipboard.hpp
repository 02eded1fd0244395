#pragma once
// The one way the program puts a secret on the clipboard: the text is written, kept as the
// clipboard record, and, when the settings ask for it, a timer takes it off again later unless
// something else has been copied meanwhile.

#include <string>

#include "app/app_handle.hpp"
#include "util/result.hpp"
#include "util/secret.hpp"

namespace tarnwick::app {

// Takes the text over: on success it is the new record, on failure it is wiped and the record,
// its timers and the clipboard are as they were. The error is the clipboard's own text. Holds no
// mutex while it writes; callable on the main thread or off it.
kdbxmill::Result<void, std::string> copy_to_clipboard(AppHandle& app, kdbxmill::SecretText text);

}  // namespace tarnwick::app
