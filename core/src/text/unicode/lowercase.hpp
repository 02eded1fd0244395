#pragma once
// The full Unicode lowercase mapping of the root locale, through ICU: characters whose lower
// case is longer ("İ" gives "i̇") or depends on their neighbours (a final capital sigma) are
// mapped as the Unicode data says; there is no case folding and no language tailoring, so a
// text lowercases the same on every machine whatever its locale.

#include <string>
#include <string_view>

#include "util/secret.hpp"

namespace tarnwick::unicode {

std::string to_lower(std::string_view text);

// Appends the lowercased text to the buffer, for text taken from protected values: no copy of it
// is left anywhere else.
void append_lower(std::string_view text, kdbxmill::SecretBytes& out);

}  // namespace tarnwick::unicode
