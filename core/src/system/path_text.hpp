#pragma once
// Paths shown to people. A path is bytes; its text replaces what is not UTF-8 with U+FFFD, and
// its quoted form (as error texts quote a temporary file) escapes what would not read back.

#include <filesystem>
#include <string>
#include <string_view>

namespace tarnwick::system {

// The bytes as UTF-8, every ill-formed part replaced by U+FFFD.
std::string lossy_text(std::string_view bytes);
inline std::string path_text(const std::filesystem::path& path) { return lossy_text(path.native()); }

// The path in double quotes: `"` and `\` escaped with a backslash, \t \r \n \0 by name, other
// control characters as \u{..}, and bytes that are not UTF-8 as \x.. each.
std::string quoted_path(const std::filesystem::path& path);

}  // namespace tarnwick::system
