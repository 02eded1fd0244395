#pragma once
// Texts trimmed of Unicode White_Space (the property's 25 code points) at their ends. The results
// are views into the given text, so a secret text is never copied.

#include <string_view>

namespace tarnwick::unicode {

std::string_view trim_white_space(std::string_view text);
std::string_view trim_white_space_end(std::string_view text);

}  // namespace tarnwick::unicode
