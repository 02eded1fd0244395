#pragma once
// What the tray shows, worked out from the workers' statuses: one of four images, the tooltip and
// the menu's rows. The tray is rebuilt whole on every redraw, on the main thread.

#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "sync/worker_registry.hpp"
#include "system/clock.hpp"

namespace tarnwick::app {

class AppHandle;

enum class TrayImage { Idle, Syncing, Paused, Attention };

struct TrayRow;

struct TrayItem {
    std::string id;
    std::string label;
    bool enabled = false;
    friend bool operator==(const TrayItem&, const TrayItem&) = default;
};

struct TrayRow {
    struct Status { std::string text; };
    struct SyncNow { std::filesystem::path path; };
    struct Pause { std::filesystem::path path; bool paused = false; };
    struct SyncAll {};
    struct PauseAll { bool all_paused = false; };
    struct Open {};
    struct Quit {};
    struct Separator {};
    struct Submenu { std::string label; std::vector<TrayRow> rows; };
    std::variant<Status, SyncNow, Pause, SyncAll, PauseAll, Open, Quit, Separator, Submenu> value;
};

struct TrayModel {
    TrayImage image = TrayImage::Idle;
    std::string tooltip;
    std::vector<TrayRow> rows;
};

// The item a row becomes; separators and submenus give empty texts and false.
TrayItem tray_menu_row(const TrayRow& row);
// The tray for these rows (sorted by path).
TrayModel tray_model(const std::vector<StatusRow>& rows, const system::Clock& clock);

// Posts redraw_tray to the main thread; any thread.
void schedule_tray_redraw(AppHandle& app);
// Main thread only: the model of the current statuses, handed to the tray.
void redraw_tray(AppHandle& app);

}  // namespace tarnwick::app
