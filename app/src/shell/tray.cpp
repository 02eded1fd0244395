/*
 * Turns a tray row into a menu item by visiting the row's variant. Rows about one database carry
 * its path in the id after a prefix, while the other actions have fixed ids, so the id alone tells
 * what was chosen.
 */
#include "shell/tray.hpp"

#include <type_traits>

#include "system/path_text.hpp"

namespace tarnwick::app {

TrayItem tray_menu_row(const TrayRow& row)
{
    return std::visit(
        [](const auto& r) -> TrayItem {
            using R = std::decay_t<decltype(r)>;
            // Pausing changes the label but not the id: a paused row with path text /a/b.kdbx
            // gives "pause:/a/b.kdbx" and "Resume". Separator and Submenu reach the last branch,
            // as would a new alternative without a branch of its own.
            if constexpr (std::is_same_v<R, TrayRow::Status>)
                return {"status", r.text, false};
            else if constexpr (std::is_same_v<R, TrayRow::SyncNow>)
                return {"sync:" + system::path_text(r.path), "Sync now", true};
            else if constexpr (std::is_same_v<R, TrayRow::Pause>)
                return {"pause:" + system::path_text(r.path), r.paused ? "Resume" : "Pause", true};
            else if constexpr (std::is_same_v<R, TrayRow::SyncAll>)
                return {"sync-all", "Sync all", true};
            else if constexpr (std::is_same_v<R, TrayRow::PauseAll>)
                return {"pause-all", r.all_paused ? "Resume all" : "Pause all", true};
            else if constexpr (std::is_same_v<R, TrayRow::Open>)
                return {"open", "Open Tarnwick", true};
            else if constexpr (std::is_same_v<R, TrayRow::Quit>)
                return {"quit", "Quit", true};
            else
                return {"", "", false};
        },
        row.value);
}

}  // namespace tarnwick::app
