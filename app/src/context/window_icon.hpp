#pragma once
// The default window icon: a 32 × 32 RGBA image (8 bits a channel, rows top to bottom) built into
// the program; every window that sets no icon of its own shows it.

#include <cstdint>
#include <span>

namespace tarnwick::app {

inline constexpr int window_icon_size = 32;

// 4,096 bytes: 32 rows of 32 pixels of red, green, blue and alpha.
std::span<const std::uint8_t> window_icon_rgba();

}  // namespace tarnwick::app
