/*
 * The dialog's wording, with slots filled in order of appearance, so a rewording must keep both
 * their number and their sequence or change the fill() calls with it.
 */
#pragma once
// Every text the credential hand-over modal shows.
#include <string_view>

namespace tarnwick::ui::credential_import_text {

inline constexpr std::string_view title = "Import from another password manager";
inline constexpr std::string_view fetching = "Fetching the export…";
inline constexpr std::string_view importing = "Importing…";
inline constexpr std::string_view into_group = "Into the group {}.";
// The second slot is the ending of "passkey", not a word of its own.
inline constexpr std::string_view passkeys_held = "Already here: {} passkey{}, not written again.";
inline constexpr std::string_view with_extensions = "Passkeys with extensions: {}.";
inline constexpr std::string_view refused = "Refused";
inline constexpr std::string_view refused_reason = "{}: {}";
inline constexpr std::string_view dropped = "Dropped";
inline constexpr std::string_view entries = "Entries ({})";
inline constexpr std::string_view cancel = "Cancel";
inline constexpr std::string_view import = "Import";
// Number, ending, group: "entr" is a bare stem that takes "y" or "ies", as in "2 entries imported
// into Work."
inline constexpr std::string_view imported = "{} entr{} imported into {}.";
inline constexpr std::string_view report_held = "Already here: {} passkey{}.";
inline constexpr std::string_view done = "Done";

} // namespace tarnwick::ui::credential_import_text
