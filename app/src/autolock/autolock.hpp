#pragma once
// Locking the open vault when the user is away: after the configured idle time without a command
// that stamps activity, or, when chosen, as soon as the main window is out of sight.

namespace tarnwick::runtime {
class Runtime;
class TimerSource;
}

namespace tarnwick::app {

class AppHandle;

// True when the "main" window exists and is minimized or not shown. A query that fails counts as
// not hidden. Asks the window system's thread and waits: never call it on that thread.
bool main_window_hidden(AppHandle& app);

// One tick: with a vault open, locks it when it was idle for the configured whole seconds or the
// main window is hidden (with lock_on_hide). Answers whether it called the lock routine.
bool autolock_tick(AppHandle& app);

// Starts the ticks (one second apart, each after the last one ended) on the runtime, for the life
// of the process.
void autolock_spawn(AppHandle& app, runtime::Runtime& runtime, runtime::TimerSource& timers);

}  // namespace tarnwick::app
