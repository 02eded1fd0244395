#pragma once
// The password as the estimator sees it: a sequence of code points, held in memory that is wiped
// before it is freed. Matching and scoring index it by code point.

#include <cstddef>
#include <string_view>
#include <vector>

#include "util/secret.hpp"

namespace tarnwick::strength {

using kdbxmill::WipingAllocator;

using Text = std::vector<char32_t, WipingAllocator<char32_t>>;
using TextView = std::u32string_view;

inline TextView view(const Text& text) { return {text.data(), text.size()}; }

// The first `limit` code points of UTF-8 text; a broken sequence counts as one U+FFFD.
Text decode(std::string_view utf8, std::size_t limit);

// The full Unicode lower case of the root locale (a character may become two, and a capital
// sigma depends on its neighbours), applied to the text as a whole.
Text lowercase(TextView text);

bool is_ascii_upper(char32_t c);
bool is_ascii_lower(char32_t c);
bool is_ascii_digit(char32_t c);

}  // namespace tarnwick::strength
