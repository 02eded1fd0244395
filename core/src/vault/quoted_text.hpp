#pragma once
// A text as messages quote it: in double quotes, with the double quote, the backslash and the
// control characters escaped by a backslash ("\n", "\r", "\t", "\0", and "\u{XX}" with two
// lower-case hex digits for the other controls, C1 ones included). Bytes that are not UTF-8 are
// shown as U+FFFD.

#include <string>
#include <string_view>

namespace tarnwick::vault {

std::string quoted_text(std::string_view text);

}  // namespace tarnwick::vault
