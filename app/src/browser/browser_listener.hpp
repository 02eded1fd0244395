#pragma once
// The browser socket's listener as the application starts it: once, at set-up, whatever the
// browser integration setting says (that setting only decides whether Firefox is pointed here),
// with the application as its host and the lock and unlock broadcast for its clients.

#include "app/app_handle.hpp"
#include "runtime/runtime.hpp"

namespace tarnwick::app {

// Spawns the listener on the runtime and leaves it running; a socket path that cannot be formed
// is one line "the browser's socket: {}" on standard error, and no listener runs.
void start_browser_listener(AppHandle& app, runtime::Runtime& runtime);

}  // namespace tarnwick::app
