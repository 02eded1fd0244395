#pragma once
// Every text the entry and group editors, the icon picker and the move picker show.
#include <string_view>

namespace tarnwick::ui::editor_text {

inline constexpr std::string_view new_entry = "New entry";
inline constexpr std::string_view edit_title = "Edit {}";
inline constexpr std::string_view untitled = "(untitled)";
inline constexpr std::string_view title = "Title";
inline constexpr std::string_view username = "User name";
inline constexpr std::string_view password = "Password";
inline constexpr std::string_view show = "Show";
inline constexpr std::string_view hide = "Hide";
inline constexpr std::string_view generate_open = "Generate…";
inline constexpr std::string_view generate = "Generate";
inline constexpr std::string_view url = "URL";
inline constexpr std::string_view another_url = "Another URL";
inline constexpr std::string_view remove_url = "Remove this URL";
inline constexpr std::string_view remove_mark = "×";
inline constexpr std::string_view add_url = "+ another URL";
inline constexpr std::string_view notes = "Notes";
inline constexpr std::string_view code = "One-time code";
inline constexpr std::string_view code_set = "Set";
inline constexpr std::string_view remove = "Remove";
inline constexpr std::string_view code_input = "One-time code: an otpauth:// address or the secret key";
inline constexpr std::string_view code_removed = "The current code is removed when you save.";
inline constexpr std::string_view tags = "Tags, comma separated";
inline constexpr std::string_view expires = " Expires";
inline constexpr std::string_view custom_fields = "Custom fields";
inline constexpr std::string_view add_field = "+ Field";
inline constexpr std::string_view field_name = "Name";
inline constexpr std::string_view field_value = "Value";
inline constexpr std::string_view protect_title = "Protect in memory and hide by default";
inline constexpr std::string_view protect = " protected";
inline constexpr std::string_view remove_field = "Remove this field";
inline constexpr std::string_view cancel = "Cancel";
inline constexpr std::string_view save = "Save";
inline constexpr std::string_view saving = "Saving…";
inline constexpr std::string_view remove_code_title = "Remove one-time code";
inline constexpr std::string_view remove_code_text =
    "The secret key is deleted from this entry when you save, and codes for this site can no longer be made "
    "from it. If it is not kept somewhere else, you may be locked out of the site.";
inline constexpr std::string_view new_group = "New group";
inline constexpr std::string_view name = "Name";
inline constexpr std::string_view icon_title = "Icon: {}. Choose another";
inline constexpr std::string_view move = "Move";
inline constexpr std::string_view move_entry_title = "Move entry to";
inline constexpr std::string_view move_group_title = "Move {} to";

inline constexpr std::string_view ssh_title = "New SSH key";
inline constexpr std::string_view ssh_key = "Key";
inline constexpr std::string_view ssh_generate = "Generate a new key";
inline constexpr std::string_view ssh_paste = "Paste a key";
inline constexpr std::string_view ssh_file = "Add from a file";
inline constexpr std::string_view ssh_kind = "Kind";
inline constexpr std::string_view ssh_comment = "Comment, as in user@host";
inline constexpr std::string_view ssh_generate_note = "The key is made when you save and has no passphrase: the database encrypts it.";
inline constexpr std::string_view ssh_private = "Private key";
inline constexpr std::string_view ssh_private_placeholder = "-----BEGIN OPENSSH PRIVATE KEY-----";
inline constexpr std::string_view ssh_show_key = "Show the key";
inline constexpr std::string_view ssh_hide_key = "Hide the key";
inline constexpr std::string_view ssh_public = "Public key (optional; checked against the private key)";
inline constexpr std::string_view ssh_paste_passphrase = "Passphrase, if the key has one";
inline constexpr std::string_view ssh_key_file = "Private key file";
inline constexpr std::string_view ssh_choose = "Choose…";
inline constexpr std::string_view ssh_file_note = "The key is copied into the database; the file stays where it is.";
inline constexpr std::string_view ssh_file_passphrase = "The key's passphrase";
inline constexpr std::string_view ssh_generating = "Generating…";

} // namespace tarnwick::ui::editor_text
