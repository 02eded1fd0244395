#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace kdbxmill {

// UTF-8 text with every invalid sequence (each maximal ill-formed subpart) replaced by U+FFFD.
std::string utf8_lossy(std::span<const std::uint8_t> bytes);

}  // namespace kdbxmill
