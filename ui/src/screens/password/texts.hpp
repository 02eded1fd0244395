/*
 * Keeps the dialogs' wording in one place as compile-time views of string literals, which stay
 * valid for the whole run of the program. A text with {} is a pattern whose placeholder has to be
 * filled before it is shown. Several texts describe what the program does or quote one another, so
 * a change in behaviour or in one label can make another text untrue.
 */
#pragma once
// Every text the new-database modal, the passphrase generator, the strength bar and the password
// change show.
#include <string_view>

namespace tarnwick::ui::password_text {

inline constexpr std::string_view passphrase_generator = "Passphrase generator";
// The space at the end is part of the text and keeps it apart from what follows; labels such as "
// Capitals" carry theirs in front for the same reason.
inline constexpr std::string_view words = "Words ";
inline constexpr std::string_view between = "Between them ";
inline constexpr std::string_view capitals = " Capitals";
inline constexpr std::string_view digit = " A digit";
inline constexpr std::string_view make = "Make a passphrase";
// The placeholder takes the rounded count from bits(): "about 78 bits" for six words without a
// digit.
inline constexpr std::string_view about_bits = "about {} bits";

inline constexpr std::string_view create_title = "Create a database";
inline constexpr std::string_view name = "Name";
inline constexpr std::string_view password = "Password";
inline constexpr std::string_view again = "Password again";
// show_button() picks between this and `hide` by the present state of the input.
inline constexpr std::string_view show = "Show";
inline constexpr std::string_view hide = "Hide";
inline constexpr std::string_view key_file = " Also use a key file";
// The compiler joins the adjacent literals into one text, so the space that ends a piece is needed
// to keep two words apart.
inline constexpr std::string_view key_file_note =
    "You will choose where to save the key file. Keep it away from the database, and keep a copy: without it the "
    "database cannot be opened. It is never synced.";
inline constexpr std::string_view weak_ok = " Use weak password";
// create_refusal() asks for this confirmation in nearly the same words; keep the two in step.
inline constexpr std::string_view understood = " I understand there is no way to recover a lost password";
inline constexpr std::string_view cancel = "Cancel";
inline constexpr std::string_view create = "Create";
inline constexpr std::string_view creating = "Creating…";
inline constexpr std::string_view making_key = "Making the key. This can take a few seconds.";
// Quotes the label in weak_ok word for word, so renaming that checkbox means changing this text
// too.
inline constexpr std::string_view weak_refused = "that password is weak: choose a longer one, or tick “Use weak password”";
inline constexpr std::string_view nearly_done = "Nearly done";
inline constexpr std::string_view sync = "Sync";
inline constexpr std::string_view sync_intro =
    "Sync this database with a WebDAV server so another device can download it. A folder address takes this "
    "database's name; the first sync uploads it, and a file already there under that name is kept as a conflict "
    "copy, not replaced.";
inline constexpr std::string_view save_and_sync = "Save and sync";
inline constexpr std::string_view skip = "Skip";
inline constexpr std::string_view sync_set_up = "Sync is set up. The first upload is on its way.";
inline constexpr std::string_view sync_later = "You can set up sync later from the Sync button.";
inline constexpr std::string_view done = "Done";

inline constexpr std::string_view change_title = "Change the password";
inline constexpr std::string_view current = "Current password";
inline constexpr std::string_view new_password = "New password";
inline constexpr std::string_view new_again = "New password again";
// Matches refusal(), which has no strength check: a weak password is pointed out in a change, not
// turned down.
inline constexpr std::string_view weak_note = "This one is weak. It will be accepted, but a longer one protects the database better.";
// Promises a sync before and after the change and tells what old copies still open with; it must
// follow any change to that order.
inline constexpr std::string_view change_note =
    "Syncing happens first, and again after the change. Other devices ask for the new password once, the next time "
    "they sync or unlock. Backups beside the database, conflict copies and copies on the server keep the old "
    "password and still open with it; delete them from the backups screen if that matters. There is no way to "
    "recover a lost password.";
inline constexpr std::string_view key_file_stays = "The key file stays as it is.";
inline constexpr std::string_view change = "Change password";
inline constexpr std::string_view changing = "Changing…";
// Names the steps in the same order as change_note.
inline constexpr std::string_view change_working = "Syncing, then making the new key. This can take a few seconds.";
inline constexpr std::string_view changed = "Changed.";
// Says after the change what key_file_stays says ahead of it.
inline constexpr std::string_view key_file_unchanged = "The key file is unchanged.";
inline constexpr std::string_view not_synced = "This database is not synced. Other copies still need the old password.";
// Unlike the error line from sync_line(), this one does not promise another try.
inline constexpr std::string_view sync_failed = "Sync did not finish ({}).";

} // namespace tarnwick::ui::password_text
