/*
 * The fixed English wording of the browser screen as compile-time views on string literals, which
 * live for the whole run, so a holder of one need not copy it. A pair of braces marks a slot to be
 * filled before the text is shown, and slots are told apart only by their order. One constant, the
 * drag type, is an identifier and not wording.
 */
#pragma once
// Every text the vault browser, its group tree and its entry list show.
#include <string_view>

namespace tarnwick::ui::browser_text {

inline constexpr std::string_view loading = "Loading…";
inline constexpr std::string_view select_entry = "Select an entry.";
inline constexpr std::string_view new_group_title = "New group inside the selected one";
inline constexpr std::string_view new_group = "+ Group";
inline constexpr std::string_view edit = "Edit";
inline constexpr std::string_view move = "Move…";
// Named del because delete is a C++ keyword.
inline constexpr std::string_view del = "Delete";
inline constexpr std::string_view groups_title = "Groups";
inline constexpr std::string_view back_to_groups = "‹ Groups";
inline constexpr std::string_view search_placeholder = "Search all entries";
inline constexpr std::string_view clear = "Clear";
// The first slot is the number, the second the ending joined straight to the word: 3 and "s" give
// "3 results", 1 and an empty ending give "1 result".
inline constexpr std::string_view results = "{} result{}";
inline constexpr std::string_view order_title = "Order";
inline constexpr std::string_view sort_title = "Title";
inline constexpr std::string_view sort_created = "Date added";
inline constexpr std::string_view sort_modified = "Date modified";
inline constexpr std::string_view new_entry_title = "New password entry in this group";
inline constexpr std::string_view new_entry = "+ Entry";
inline constexpr std::string_view new_menu_title = "New password or SSH key";
inline constexpr std::string_view new_menu = "▾";
inline constexpr std::string_view nothing_matches = "Nothing matches.";
inline constexpr std::string_view no_entries = "No entries in this group.";
inline constexpr std::string_view untitled = "(untitled)";
inline constexpr std::string_view row_coming = "Loading…";
inline constexpr std::string_view totp_title = "Has a one-time code";
inline constexpr std::string_view totp = "TOTP";
inline constexpr std::string_view expired_title = "Expired";
inline constexpr std::string_view expired = "expired";
inline constexpr std::string_view delete_entry_title = "Delete entry";
inline constexpr std::string_view delete_group_title = "Delete group";
// The next three are the alternatives for deleting one entry; two say it is final and one does
// not, so they must not be swapped.
inline constexpr std::string_view entry_in_bin = "Remove this entry for good? It is already in the recycle bin.";
inline constexpr std::string_view entry_no_bin = "Remove this entry for good? This database has no recycle bin.";
inline constexpr std::string_view entry_to_bin = "Move this entry to the recycle bin?";
inline constexpr std::string_view empty_bin = "Empty the recycle bin? Everything in {} is removed for good.";
inline constexpr std::string_view group_for_good = "Remove {} and everything in it for good?";
inline constexpr std::string_view group_to_bin = "Move {} and everything in it to the recycle bin?";
inline constexpr std::string_view remove = "Remove";
// A media type that names the dragged data, so the drag source and the drop target have to use the
// same string. Browsers turn drag types into lower case, so a capital letter here would break an
// exact comparison with the types they report.
inline constexpr std::string_view entry_drag_type = "application/x-tarnwick-entry";

} // namespace tarnwick::ui::browser_text
