#pragma once
// Attachment names made from the file names an export gives.

#include <string>
#include <string_view>

namespace tarnwick::imports {

// "/", "\", C0 controls and U+007F to U+009F each become "_"; White_Space is trimmed at both ends;
// a name longer than 255 bytes is cut at the last character boundary at or before byte 255. An
// empty result gives the fallback, unchanged.
std::string sanitize_file_name(std::string_view name, std::string_view fallback);

}  // namespace tarnwick::imports
