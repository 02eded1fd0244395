#pragma once
// An RGB colour of a database, an entry's foreground or background.

#include <cstdint>

namespace kdbxmill {

struct Color {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;

    friend bool operator==(const Color&, const Color&) = default;
};

}  // namespace kdbxmill
