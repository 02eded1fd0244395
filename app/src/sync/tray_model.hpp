#pragma once
// What the tray shows, worked out from the workers' statuses (the model's types are the shell's,
// shell/tray.hpp). The tray is rebuilt whole on every redraw, on the main thread.

#include <vector>

#include "shell/tray.hpp"
#include "state/worker_registry.hpp"
#include "system/clock.hpp"

namespace tarnwick::app {

class AppHandle;

// The tray for these rows (sorted by path).
TrayModel tray_model(const std::vector<StatusRow>& rows, const system::Clock& clock);

// Posts redraw_tray to the main thread; any thread.
void schedule_tray_redraw(AppHandle& app);
// Main thread only: the model of the current statuses, handed to the tray.
void redraw_tray(AppHandle& app);

}  // namespace tarnwick::app
