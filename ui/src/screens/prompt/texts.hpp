/*
 * Holds the fixed wording of the signing, passkey and pairing questions as compile-time constants,
 * with {} marking the places where a value is put in. A changed text has to keep its number and
 * order of marks, or the values shown no longer match the sentence.
 */
#pragma once
// Every text the prompt window and the pairing dialog show.
#include <string_view>

namespace tarnwick::ui::prompt_text {

inline constexpr std::string_view ssh_title = "Allow an SSH key?";
// The spaces at both ends belong to the text: it is joined between two other pieces, and without
// them the words would run together.
inline constexpr std::string_view wants_to_sign = " wants to sign with ";
inline constexpr std::string_view key_from = " ({}, from {}).";
inline constexpr std::string_view unidentified = "The program could not be identified.";
// Starts with a comma because it continues a line.
inline constexpr std::string_view pid = ", pid {}";
inline constexpr std::string_view asks_for = "{} asks, for {}.";
inline constexpr std::string_view user_name = "User name: {}";
inline constexpr std::string_view passkey = "Passkey";
inline constexpr std::string_view waits = "{} waits {} s.";
inline constexpr std::string_view the_request = "The request";
inline constexpr std::string_view the_site = "The site";
inline constexpr std::string_view deny = "Deny (Esc)";
inline constexpr std::string_view allow = "Allow (Ctrl+Enter)";

inline constexpr std::string_view pairing_title = "A browser wants to connect";
inline constexpr std::string_view pairing_text =
    "A browser asks to use {}. Give the connection a name, such as the browser and the machine, and allow it, or refuse.";
inline constexpr std::string_view name_taken = "\"{}\" is already in use. Choose another name.";
inline constexpr std::string_view connection_name = "Connection name";
inline constexpr std::string_view refuse = "Refuse";
inline constexpr std::string_view allow_pairing = "Allow";
inline constexpr std::string_view default_name = "firefox";

} // namespace tarnwick::ui::prompt_text
