/*
 * Turns 32-bit words from a WordSource into uniform numbers below a bound; the overload without a
 * source, and the Randomness singleton that calls it, draw from os_random().
 */
#include "generate/random_below.hpp"

#include <limits>

#include "util/panic.hpp"

namespace tarnwick::generate {

namespace {

class SystemRandomness final : public Randomness {
public:
    kdbxmill::Result<std::uint32_t, GenerateError> below(std::uint32_t n) override { return random_below(n); }
};

}  // namespace

kdbxmill::Result<std::uint32_t, GenerateError> random_below(std::uint32_t n, WordSource& words)
{
    if (n == 0)
        kdbxmill::panic("random_below: the bound must be at least 1");
    constexpr std::uint32_t top = std::numeric_limits<std::uint32_t>::max();
    // For n = 10, top % n is 5 and limit 4294967290, so the six words from there up are redrawn
    // and each remainder keeps 429496729 words.
    const std::uint32_t limit = top - top % n;
    for (;;) {
        auto word = words.next_word();
        if (!word)
            return kdbxmill::fail(GenerateError::random(std::move(word.error())));
        if (*word < limit)
            return *word % n;
    }
}

kdbxmill::Result<std::uint32_t, GenerateError> random_below(std::uint32_t n)
{
    return random_below(n, os_random());
}

Randomness& system_randomness()
{
    static SystemRandomness randomness;
    return randomness;
}

}  // namespace tarnwick::generate
