#pragma once
// The estimator's built-in data: six ranked word lists and four keyboard graphs. The definitions
// are generated at build time from Debian's python3-zxcvbn (core/cmake/strength_data.py).

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace tarnwick::strength {

// In the order the matches of one stretch of the password are reported in; UserInputs holds the
// caller's own words and comes last.
enum class Dictionary : std::uint8_t {
    Passwords,
    EnglishWikipedia,
    FemaleNames,
    Surnames,
    UsTvAndFilm,
    MaleNames,
    UserInputs,
};

enum class Keyboard : std::uint8_t { Qwerty, Dvorak, Keypad, MacKeypad };

// Lower-case words separated by commas, most common first: a word's rank is its place, from 1.
struct RankedList {
    Dictionary dictionary;
    const char* words;
    std::size_t count;
};

// A key and its neighbours, one slot per direction (6 on a keyboard, 8 on a keypad): each slot
// holds the neighbouring key's unshifted and shifted characters, or "" where there is no key.
struct GraphKey {
    char key;
    std::uint8_t slot_count;
    std::array<const char*, 8> neighbours;
};

struct KeyboardGraph {
    Keyboard keyboard;
    std::span<const GraphKey> keys;
};

extern const std::array<RankedList, 6> ranked_lists;
extern const std::array<KeyboardGraph, 4> keyboard_graphs;

}  // namespace tarnwick::strength
