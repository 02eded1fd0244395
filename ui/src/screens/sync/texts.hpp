#pragma once
// Every text the sync panel's parts show.
#include <string_view>

namespace tarnwick::ui::sync_text {

inline constexpr std::string_view adopt_intro =
    "The copy of {} on the server has a different password or key file, most likely a new password set on another device.";
inline constexpr std::string_view adopt_hint = "Type the new password. What you changed here since the last sync is kept and merged in.";
inline constexpr std::string_view adopt_label = "New password";
inline constexpr std::string_view adopt_submit = "Use new password";
inline constexpr std::string_view adopt_busy = "Checking…";
inline constexpr std::string_view adopt_empty = "type the new password";

} // namespace tarnwick::ui::sync_text
