#pragma once
// The one way a command puts a secret on the clipboard: through the shell, keeping the text as
// the application's clipboard record so that it can be recognised (and cleared) later.

#include <string>

#include "app/app_handle.hpp"
#include "util/result.hpp"
#include "util/secret.hpp"

namespace tarnwick::app {

// On the main thread. Fails with the shell's text; the record is kept only after the write.
kdbxmill::Result<void, std::string> copy_to_clipboard(AppHandle& app, kdbxmill::SecretText text);

}  // namespace tarnwick::app
