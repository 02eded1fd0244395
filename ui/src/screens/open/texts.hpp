/*
 * Holds the wording of the screen as constants, with no logic of its own. Entries with {} are
 * templates whose marks have to be filled, in order, before the text is shown; the others can be
 * shown as they stand. Each one is a view of a string literal, so it stays valid for the whole run
 * of the program.
 */
#pragma once
// Every text the open screen shows.
#include <string_view>

namespace tarnwick::ui::open_text {

inline constexpr std::string_view no_database = "No database chosen";
inline constexpr std::string_view unlocking_with = "Unlocking with {}…";
inline constexpr std::string_view password = "Password";
inline constexpr std::string_view show = "Show";
inline constexpr std::string_view hide = "Hide";
inline constexpr std::string_view show_title = "Show the password";
inline constexpr std::string_view hide_title = "Hide the password";
inline constexpr std::string_view key_file = "Key file";
inline constexpr std::string_view no_key_file = "none";
inline constexpr std::string_view choose = "Choose…";
inline constexpr std::string_view clear = "Clear";
inline constexpr std::string_view unlock = "Unlock";
inline constexpr std::string_view unlocking = "Unlocking…";
inline constexpr std::string_view databases = "Databases";
inline constexpr std::string_view syncs = "syncs";
inline constexpr std::string_view forget_label = "Forget {}";
inline constexpr std::string_view forget_title = "Forget this database";
inline constexpr std::string_view forget_mark = "×";
inline constexpr std::string_view add_label = "Open a database…";
inline constexpr std::string_view download = "Download from a WebDAV server…";
inline constexpr std::string_view create = "Create a new database…";
// Takes the count and then a plural ending: 1 with an empty ending gives "1 database", 2 with "s"
// gives "2 databases".
inline constexpr std::string_view daemon_offer =
    "The tarnwick daemon is set up on this machine with {} database{}. This app can take over from it.";
inline constexpr std::string_view import_and_stop = "Import and stop the daemon…";
inline constexpr std::string_view import_from = "Import from the daemon…";
inline constexpr std::string_view choose_a_database = "choose a database";
// The inserted text stands directly before a full stop, so it should not bring one of its own.
inline constexpr std::string_view password_advice = "{}. If the password was changed on another device, type the new one.";
inline constexpr std::string_view use_key = "Use {}";
inline constexpr std::string_view try_again = "Try {} again";
inline constexpr std::string_view locked_out = "{} is locked out. Enter your master password.";
inline constexpr std::string_view key_changed =
    "The master password or key file has changed. Enter the new one; it is remembered again afterwards.";
inline constexpr std::string_view key_gone =
    "The stored key is gone. Enter your master password; it is remembered again afterwards.";
inline constexpr std::string_view question_title = "Unlock without the password?";
// Takes three texts: what is unlocked, what unlocks it, and a whole sentence on the schedule, for
// which the next two entries are worded. The "It" that follows refers back to the master password,
// so that sentence has to keep the master password as its subject.
inline constexpr std::string_view question =
    "Unlock {} with {} next time? {} It is also asked for whenever that cannot be used. This is asked once; the "
    "switch is in Settings.";
inline constexpr std::string_view no_schedule = "The master password is not asked for on a schedule.";
// With 14 this reads "still asked for every 14 days"; the wording has no singular form for 1.
inline constexpr std::string_view every_days = "The master password is still asked for every {} days.";
inline constexpr std::string_view no = "No";
inline constexpr std::string_view yes = "Yes";

} // namespace tarnwick::ui::open_text
