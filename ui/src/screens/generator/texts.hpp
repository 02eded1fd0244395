/*
 * Fixed wording as string views, so the drawing code holds no literals of its own for it.
 */
#pragma once
// Every text the generator controls, the generator window and its button show.
#include <string_view>

namespace tarnwick::ui::generator_text {

// The trailing space parts the text from the number input that follows it in the same label.
inline constexpr std::string_view length = "Length ";
inline constexpr std::string_view lower = " a-z";
inline constexpr std::string_view upper = " A-Z";
inline constexpr std::string_view digits = " 0-9";
inline constexpr std::string_view symbols = " symbols";
inline constexpr std::string_view no_lookalikes = " no look-alikes";
inline constexpr std::string_view window_title = "Password generator";
inline constexpr std::string_view generate_copy = "Generate and copy";
// The badge beside the password last copied; the text below is the button that copies one.
inline constexpr std::string_view copied = "copied";
inline constexpr std::string_view copy = "Copy";
inline constexpr std::string_view close = "Close";
inline constexpr std::string_view button = "Generate password";
inline constexpr std::string_view button_title = "Make a password and copy it";

} // namespace tarnwick::ui::generator_text
