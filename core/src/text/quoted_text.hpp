#pragma once
// Texts and paths as messages quote them: in double quotes, with the double quote and the
// backslash escaped by a backslash, "\n", "\r", "\t" and "\0" by name, and the other control
// characters as "\u{..}". The two forms differ where what they quote does: a text is meant as
// UTF-8, so what is not is shown as U+FFFD; a path is bytes that name a file, so every byte that
// is not UTF-8 is shown as "\x.." and the file can still be told apart.

#include <string>
#include <string_view>

namespace tarnwick::text {

// Controls as "\u{XX}" with two lower-case hex digits, C1 controls included.
std::string quoted_text(std::string_view text);

// Controls (C0 and DEL) as "\u{X}" with as few lower-case hex digits as the value needs; bytes
// that are not UTF-8 as "\xXX" each.
std::string quoted_bytes(std::string_view bytes);

}  // namespace tarnwick::text
