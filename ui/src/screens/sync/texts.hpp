/*
 * Holds the wording of the sync screens as compile-time string views, split into four namespaces
 * for the new-password prompt, the remote's form, the panel and the download. The split lets one
 * name carry different text, as title does in the panel and in the download. Three of the texts
 * contain a {} that stands for one value, so they have to go through a formatting step before they
 * are shown. The sentences also quote one another's button labels, so a label and the sentences
 * that name it have to change together.
 */
#pragma once
// Every text the sync panel's parts show.
#include <string_view>

namespace tarnwick::ui::sync_text {

// The {} takes one value, the name of the database. A rewording has to keep exactly one
// placeholder for it.
inline constexpr std::string_view adopt_intro =
    "The copy of {} on the server has a different password or key file, most likely a new password set on another device.";
inline constexpr std::string_view adopt_hint = "Type the new password. What you changed here since the last sync is kept and merged in.";
inline constexpr std::string_view adopt_label = "New password";
inline constexpr std::string_view adopt_submit = "Use new password";
inline constexpr std::string_view adopt_busy = "Checking…";
inline constexpr std::string_view adopt_empty = "type the new password";

} // namespace tarnwick::ui::sync_text

namespace tarnwick::ui::remote_text {

// States the URL rule in the label itself: the trailing slash decides whether the text is read as
// a folder or as the file.
inline constexpr std::string_view url_label = "WebDAV URL: a folder ending in / takes this file's name, or the file itself";
inline constexpr std::string_view url_placeholder = "https://dav.example.org/tarnwick/passwords.kdbx";
inline constexpr std::string_view user_label = "User name";
inline constexpr std::string_view password_label = "Password (kept in the system keyring, not shown again)";
// A fixed run of eight characters, so its length tells nothing about the saved password.
inline constexpr std::string_view locked_placeholder = "********";
inline constexpr std::string_view change_password = "Change password";
inline constexpr std::string_view both_needed = "the user name and password are both needed";
inline constexpr std::string_view cancel = "Cancel";

} // namespace tarnwick::ui::remote_text

namespace tarnwick::ui::panel_text {

inline constexpr std::string_view title = "Sync";
inline constexpr std::string_view remote = "Remote";
inline constexpr std::string_view loading = "Loading…";
inline constexpr std::string_view save_and_sync = "Save and sync";
inline constexpr std::string_view url = "URL";
inline constexpr std::string_view user = "User name";
inline constexpr std::string_view sync_now = "Sync now";
inline constexpr std::string_view pause = "Pause";
inline constexpr std::string_view resume = "Resume";
inline constexpr std::string_view change = "Change…";
inline constexpr std::string_view stop = "Stop syncing";
inline constexpr std::string_view status = "Status";
inline constexpr std::string_view no_sync = "This database does not sync.";
inline constexpr std::string_view not_synced = "Not synced yet.";
// Takes one text that has to read on inside the sentence. With "earlier" in the placeholder it
// gives "Synced earlier.", which is why that word is in lower case and has no full stop.
inline constexpr std::string_view synced = "Synced {}.";
inline constexpr std::string_view earlier = "earlier";
inline constexpr std::string_view syncing = "Syncing…";
// Quotes the label of sync_now, so renaming that button means changing this sentence too.
inline constexpr std::string_view paused = "Sync is paused. Sync now still works.";
inline constexpr std::string_view deferred =
    "Both this database and the remote copy changed. They merge the next time this database is unlocked, which it is now, so the merge is on its way.";
inline constexpr std::string_view error = "Sync error: {}";
inline constexpr std::string_view merge_log = "Merge log";
inline constexpr std::string_view close = "Close";
inline constexpr std::string_view conflict = "The remote copy could not be merged into this database.";
// The trailing space is part of the text: a location is meant to follow on the same line.
inline constexpr std::string_view kept_at = "It is kept at ";
// Explains the two ways out of a conflict by their button labels, so it has to stay in step with
// keep_mine and take_theirs.
inline constexpr std::string_view conflict_hint =
    "Keep mine uploads this database over the remote copy. Take theirs replaces this database with the remote copy and keeps a backup of this one.";
inline constexpr std::string_view keep_mine = "Keep mine";
inline constexpr std::string_view take_theirs = "Take theirs";

} // namespace tarnwick::ui::panel_text

namespace tarnwick::ui::download_text {

inline constexpr std::string_view title = "Download a database";
inline constexpr std::string_view intro = "Fetch a database from a WebDAV server. It keeps syncing with that copy afterwards.";
inline constexpr std::string_view save_to = "Save to";
inline constexpr std::string_view nowhere = "nowhere chosen";
inline constexpr std::string_view choose = "Choose…";
inline constexpr std::string_view download = "Download";
inline constexpr std::string_view no_path = "choose where to save the database";

} // namespace tarnwick::ui::download_text
