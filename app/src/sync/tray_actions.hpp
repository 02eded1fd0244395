#pragma once
// What the tray's menu items do. Pausing and resuming are sent at once (sending never waits);
// sync requests go to a blocking job, as they may have to supervise first.

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

namespace tarnwick::app {

class AppHandle;

struct TrayWindowHooks {
    // Brings the main window forward as the user's own request.
    std::function<void()> open_main_window;
    // Ends the event loop with status 0.
    std::function<void()> exit;
};

// Main thread: the chosen item's id.
void on_tray_menu(AppHandle& app, std::string_view id, const TrayWindowHooks& hooks);
// tray_action_job on the blocking pool; returns at once.
void spawn_sync_now(AppHandle& app, std::optional<std::filesystem::path> path);
void tray_action_job(AppHandle& app, const std::optional<std::filesystem::path>& path);

}  // namespace tarnwick::app
