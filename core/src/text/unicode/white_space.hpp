#pragma once
// Words of a text separated by Unicode White_Space (the property's 25 code points).

#include <string_view>
#include <vector>

namespace tarnwick::unicode {

// The pieces between runs of white space, in order; none for an empty or blank text. Bytes that
// are not well-formed UTF-8 count as part of a word.
std::vector<std::string_view> split_at_white_space(std::string_view text);

}  // namespace tarnwick::unicode
