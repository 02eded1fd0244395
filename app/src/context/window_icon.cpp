#include "context/window_icon.hpp"

#include <array>
#include <cstddef>

namespace tarnwick::app {
namespace {

constexpr int size = window_icon_size;

struct Pixel {
    std::uint8_t r, g, b, a;
};

// A rounded tile in the program's dark teal with a light keyhole: the lock of a password store.
constexpr Pixel pixel_at(int x, int y)
{
    constexpr Pixel clear{0, 0, 0, 0};
    constexpr Pixel tile{0x1f, 0x5c, 0x63, 0xff};
    constexpr Pixel hole{0xf4, 0xf1, 0xe8, 0xff};
    // The tile: 2 pixels of margin, corners rounded with a radius of 6.
    const int left = 2, right = size - 3, radius = 6;
    if (x < left || x > right || y < left || y > right)
        return clear;
    const int cx = x < left + radius ? left + radius : (x > right - radius ? right - radius : x);
    const int cy = y < left + radius ? left + radius : (y > right - radius ? right - radius : y);
    if ((x - cx) * (x - cx) + (y - cy) * (y - cy) > radius * radius)
        return clear;
    // The keyhole: a disc of radius 5 around (16, 13), and a stem below it to row 24.
    const int dx = 2 * x + 1 - 32, dy = 2 * y + 1 - 26;
    if (dx * dx + dy * dy <= 100)
        return hole;
    if (y >= 13 && y <= 24 && x >= 14 && x <= 17)
        return hole;
    return tile;
}

constexpr std::array<std::uint8_t, std::size_t(size) * size * 4> draw()
{
    std::array<std::uint8_t, std::size_t(size) * size * 4> bytes{};
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const Pixel p = pixel_at(x, y);
            const std::size_t at = (std::size_t(y) * size + std::size_t(x)) * 4;
            bytes[at] = p.r;
            bytes[at + 1] = p.g;
            bytes[at + 2] = p.b;
            bytes[at + 3] = p.a;
        }
    return bytes;
}

constexpr auto icon = draw();

}  // namespace

std::span<const std::uint8_t> window_icon_rgba()
{
    return icon;
}

}  // namespace tarnwick::app
