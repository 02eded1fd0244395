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

namespace tarnwick::ui::remote_text {

inline constexpr std::string_view url_label = "WebDAV URL: a folder ending in / takes this file's name, or the file itself";
inline constexpr std::string_view url_placeholder = "https://dav.example.org/tarnwick/passwords.kdbx";
inline constexpr std::string_view user_label = "User name";
inline constexpr std::string_view password_label = "Password (kept in the system keyring, not shown again)";
inline constexpr std::string_view locked_placeholder = "********";
inline constexpr std::string_view change_password = "Change password";
inline constexpr std::string_view both_needed = "the user name and password are both needed";
inline constexpr std::string_view cancel = "Cancel";

} // namespace tarnwick::ui::remote_text
