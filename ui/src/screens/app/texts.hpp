/*
 * Holds compile-time string views that need no copying or freeing; those with {} are patterns
 * whose places are filled from left to right, so the order of the places is part of each text's
 * meaning.
 */
#pragma once
// Every text the main window's frame and the About dialog show.
#include <string_view>

namespace tarnwick::ui::app_text {

inline constexpr std::string_view product = "Tarnwick";
inline constexpr std::string_view loading = "Loading…";
inline constexpr std::string_view settings = "Settings";
inline constexpr std::string_view lock = "Lock";
inline constexpr std::string_view sync_title = "Sync";
inline constexpr std::string_view handover_banner =
    "Another password manager is handing its export to Tarnwick. Open the database it goes into; nothing is "
    "written until you confirm.";
inline constexpr std::string_view kdbx3_banner = "This is a KDBX 3 file; the first change saves it as KDBX 4.";
// Takes four values, against three for about_version; the closing separator leaves room for
// something to follow on the same line.
inline constexpr std::string_view footer = "{} {} ({}), kdbxmill {} · ";
inline constexpr std::string_view about = "About";
inline constexpr std::string_view about_title = "About Tarnwick";
inline constexpr std::string_view about_version = "Version {}, build {}, kdbxmill {}.";
inline constexpr std::string_view notices_failed = "the notices could not be read";
inline constexpr std::string_view close = "Close";

} // namespace tarnwick::ui::app_text
