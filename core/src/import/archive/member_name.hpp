#pragma once
// The names of archive members as text. ZIP names without the UTF-8 flag are meant in code page
// 437, the format's default; names that are already valid UTF-8 are taken as they are.

#include <string>
#include <string_view>

namespace tarnwick::imports {

// The stored bytes when they are valid UTF-8, else each byte read as CP437 (0x00-0x7F as ASCII).
std::string member_name_text(std::string_view stored);

}  // namespace tarnwick::imports
