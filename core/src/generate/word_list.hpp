#pragma once
// The passphrase words: the EFF large wordlist, built into the program.

#include <cstddef>
#include <span>
#include <string_view>

namespace tarnwick::generate {

inline constexpr std::size_t word_list_size = 7776;

// The 7,776 words in their published alphabetical order, "abacus" first and "zoom" last; each is
// 3 to 9 lower-case ASCII letters, four of them with a hyphen inside.
std::span<const std::string_view, word_list_size> word_list();

}  // namespace tarnwick::generate
