#pragma once
// Uniform numbers below a bound, drawn by rejection from the operating system's random source:
// the one routine through which the generators reach randomness.

#include <cstdint>

#include "generate/generate_error.hpp"
#include "generate/random_source.hpp"
#include "util/result.hpp"

namespace tarnwick::generate {

// A number in 0 … n − 1 made from the source's words. A word at or above the largest multiple of
// n that does not exceed 2^32 − 1 is drawn again, so every result is equally likely (even a
// power-of-two bound turns 2^32 − 1 away). A failing source ends the call with Random. n ≥ 1.
kdbxmill::Result<std::uint32_t, GenerateError> random_below(std::uint32_t n, WordSource& words);
// The same from the operating system's source.
kdbxmill::Result<std::uint32_t, GenerateError> random_below(std::uint32_t n);

// What the generators draw from, passed in so that a test can name every draw.
class Randomness {
public:
    virtual ~Randomness() = default;
    // A number in 0 … n − 1, n ≥ 1, as random_below gives it.
    virtual kdbxmill::Result<std::uint32_t, GenerateError> below(std::uint32_t n) = 0;
};

// random_below over the operating system's source.
Randomness& system_randomness();

}  // namespace tarnwick::generate
