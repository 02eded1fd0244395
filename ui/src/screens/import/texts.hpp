/*
 * Fixed wording for both pages of the modal, the plan and the report.
 */
#pragma once
// Every text the daemon-import modal shows.
#include <string_view>

namespace tarnwick::ui::import_text {

inline constexpr std::string_view title = "Import from the daemon";
inline constexpr std::string_view intro =
    "The tarnwick daemon is set up on this machine. Its databases, their remotes and its password come across, "
    "and so does its sync history, so the first sync changes nothing.";
inline constexpr std::string_view already_known = "already known, will be updated";
inline constexpr std::string_view unit_note =
    "The daemon is running at login. It is stopped and disabled, so only this app syncs. Its files and its own "
    "password stay where they are.";
inline constexpr std::string_view cancel = "Cancel";
// Stands on the button when the plan says the unit is present; otherwise the shorter text below is
// used.
inline constexpr std::string_view import_and_stop = "Import and stop the daemon";
inline constexpr std::string_view import = "Import";
// The first place takes the number of databases, the second the plural ending.
inline constexpr std::string_view imported = "{} database{} imported.";
// Ends in a space because the unit error is appended to it.
inline constexpr std::string_view not_stopped = "The daemon could not be stopped: ";
inline constexpr std::string_view by_hand = "Stop it by hand, or the two will sync against each other:";
// Only shown, for the user to run; the modal does not run it.
inline constexpr std::string_view stop_command = "systemctl --user disable --now tarnwick";
inline constexpr std::string_view done = "Done";

} // namespace tarnwick::ui::import_text
