#pragma once
// Broken invariants end the program with a fixed text; they are never answers to input.

#include <string_view>

namespace kdbxmill {

// Prints the text and a line break to standard error, then aborts.
[[noreturn]] void panic(std::string_view text);

}  // namespace kdbxmill
