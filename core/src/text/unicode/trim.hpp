#pragma once
// Texts trimmed of Unicode White_Space (the property's 25 code points) at their ends. The results
// are views into the given text, so a secret text is never copied. The trimming is the library's
// own (util/utf8.hpp), the one decoder and White_Space table of the program.

#include "util/utf8.hpp"

namespace tarnwick::unicode {

using kdbxmill::trim_white_space;
using kdbxmill::trim_white_space_end;

}  // namespace tarnwick::unicode
