/*
 * Holds the wording as constants that view string literals, so nothing is allocated or owned and a
 * view stays valid for the whole run. Being inline, each constant is one object however many
 * sources include it. Texts with {} are patterns that need their values put in before they are
 * shown, and the labels that begin with a space keep it as a gap from whatever is drawn in front
 * of them.
 */
#pragma once
// Every text the settings and the preferences window show.
#include <string_view>

namespace tarnwick::ui::settings_text {

inline constexpr std::string_view title = "Settings";
inline constexpr std::string_view loading = "Loading…";
// The number is in seconds, and the wording promises that 0 switches the lock off; the clipboard
// and poll labels follow the same rule.
inline constexpr std::string_view lock_after = "Lock after this many seconds without activity (0 never)";
inline constexpr std::string_view lock_on_hide = " Lock when the window is minimised or hidden";
inline constexpr std::string_view clipboard = "Clear the clipboard this many seconds after a copy (0 never)";
// Left open at the end so that a label from check_days_options can complete it, as in "after a
// week".
inline constexpr std::string_view check_days = "Ask for the master password again after";
// Takes two values, filled in by position, so a rewording must keep both {} and their order.
inline constexpr std::string_view quick_unlock = " Unlock {} with {}";
inline constexpr std::string_view password = "Password";
inline constexpr std::string_view password_note = "Change the master password of the open database.";
inline constexpr std::string_view change_password = "Change the password…";
inline constexpr std::string_view attachments = "Attachments";
inline constexpr std::string_view attachments_note =
    "Bring the files from a 1Password export onto the entries with the same titles.";
inline constexpr std::string_view import_attachments = "Import attachments from 1Password…";
inline constexpr std::string_view data_location = "Application data location";
inline constexpr std::string_view backups = "Backups to keep beside each database";
inline constexpr std::string_view poll = "Check the remote for changes this many seconds apart (0 never)";
inline constexpr std::string_view autostart = " Start Tarnwick at login, in the tray";
inline constexpr std::string_view browser = " Answer the KeePassXC-Browser extension in Firefox";
inline constexpr std::string_view ssh_agent = " Act as the SSH agent for ssh and git";
inline constexpr std::string_view advanced = "Advanced";
inline constexpr std::string_view lock_memory = " Keep this app's memory out of swap";
// Names the limit of the setting as well: hibernation writes memory to disk even when it is locked
// against swapping.
inline constexpr std::string_view lock_memory_note =
    "Prevents secrets that cannot be wiped from reaching an unencrypted swap area. Does not cover a hibernation image.";
inline constexpr std::string_view import_daemon = "Import from the daemon…";
inline constexpr std::string_view cancel = "Cancel";
inline constexpr std::string_view save = "Save";
inline constexpr std::string_view copied = "Copied.";

inline constexpr std::string_view ssh_summary = "SSH agent";
// Ends in a colon because it leads into a shell line such as the one ssh_export_line builds.
inline constexpr std::string_view ssh_point = "Point ssh and git at the agent in your shell's profile:";
inline constexpr std::string_view copy = "Copy";
inline constexpr std::string_view ssh_keepassxc = "Turn off KeePassXC's own SSH agent integration on this machine.";
// One text for two cases, so it must stay true for an unlocked database without keys and for a
// locked one.
inline constexpr std::string_view ssh_no_keys = "The open database has no SSH keys, or it is locked.";
inline constexpr std::string_view copy_public = "Copy public key";
inline constexpr std::string_view copy_public_title = "Copy the public key";

} // namespace tarnwick::ui::settings_text
