/*
 * Fixed display strings, kept apart from the drawing code so that wording can change in one place.
 * Each one is a compile-time view of a literal, so it needs no set-up at run time and can be used
 * from several source files without a second definition. Strings that contain {} are patterns
 * whose gaps must be filled before they are shown.
 */
#pragma once
// Every text the entry details pane, its one-time code and its history show.
#include <string_view>

namespace tarnwick::ui::detail_text {

inline constexpr std::string_view loading = "Loading…";
inline constexpr std::string_view back = "‹ Back";
inline constexpr std::string_view untitled = "(untitled)";
inline constexpr std::string_view edit = "Edit";
inline constexpr std::string_view move = "Move…";
// Shortened because delete is a reserved word in C++ and cannot name a constant.
inline constexpr std::string_view del = "Delete";
inline constexpr std::string_view other_urls = "Other URLs";
inline constexpr std::string_view one_time_code = "One-time code";
inline constexpr std::string_view ssh_key = "SSH key";
inline constexpr std::string_view public_key = "Public key";
inline constexpr std::string_view copy_public_title = "Copy the public key, as authorized_keys holds it";
inline constexpr std::string_view fingerprint = "Fingerprint";
inline constexpr std::string_view attachments = "Attachments";
inline constexpr std::string_view attach = "attach a file…";
inline constexpr std::string_view created = "Created";
inline constexpr std::string_view modified = "Modified";
inline constexpr std::string_view expires = "Expires";
inline constexpr std::string_view history = "History";
// The second gap takes the plural ending: "3" and "s" give "3 versions", while "1" and an empty
// text give "1 version".
inline constexpr std::string_view versions = "{} version{}";
inline constexpr std::string_view user_name = "User name";
inline constexpr std::string_view passphrase = "Passphrase";
// Always eight bullets whatever the value, so the mask tells nothing about the length of the
// secret.
inline constexpr std::string_view hidden_value = "••••••••";
inline constexpr std::string_view empty = "(empty)";
inline constexpr std::string_view show = "Show";
inline constexpr std::string_view hide = "Hide";
inline constexpr std::string_view copy = "Copy";
inline constexpr std::string_view copied = "{} copied";
inline constexpr std::string_view public_copied = "Public key copied";
inline constexpr std::string_view rename = "Rename";
inline constexpr std::string_view save = "Save…";
inline constexpr std::string_view saved_to = "Saved to {}";
inline constexpr std::string_view remove_title = "Remove this attachment";
inline constexpr std::string_view remove = "Remove";
inline constexpr std::string_view attached = "Attached {}";
inline constexpr std::string_view show_code = "Show code";
// The unit is part of the pattern, so the gap takes the bare number: 12 gives "12s".
inline constexpr std::string_view seconds = "{}s";
inline constexpr std::string_view code_copied = "Code copied";
inline constexpr std::string_view waiting = "…";
inline constexpr std::string_view no_versions = "No saved versions.";
inline constexpr std::string_view hidden = "(hidden)";
inline constexpr std::string_view tags = "Tags";
inline constexpr std::string_view ssh_tag = "SSH key";
inline constexpr std::string_view ssh_settings = "KeeAgent.settings";

} // namespace tarnwick::ui::detail_text
