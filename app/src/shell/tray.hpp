#pragma once
// The tray as the shell draws it: one of four images, the tooltip and the menu's rows, each row
// a menu item with its id, label and whether it can be chosen.

#include <filesystem>
#include <string>
#include <variant>
#include <vector>

namespace tarnwick::app {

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

}  // namespace tarnwick::app
