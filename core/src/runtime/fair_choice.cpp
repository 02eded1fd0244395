#include <array>
#include <chrono>
#include <cstring>

#include "runtime/select.hpp"
#include "util/random.hpp"

namespace tarnwick::runtime {

FairChoice FairChoice::from_system()
{
    std::array<std::uint8_t, 8> bytes{};
    std::uint64_t seed = 0;
    if (kdbxmill::os_random_fill(bytes))
        std::memcpy(&seed, bytes.data(), sizeof seed);
    else  // the choice only spreads checks; the time is seed enough when the system has none
        seed = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    return FairChoice(seed);
}

// splitmix64: every seed gives a full-period sequence, so even a seed of zero spreads well.
std::uint64_t FairChoice::next()
{
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

// Lemire's multiply-and-reject: uniform over [0, n) without a division in the common case.
std::size_t FairChoice::pick(std::size_t n)
{
    const auto bound = static_cast<std::uint64_t>(n);
    auto product = static_cast<unsigned __int128>(next()) * bound;
    auto low = static_cast<std::uint64_t>(product);
    if (low < bound) {
        const std::uint64_t threshold = -bound % bound;
        while (low < threshold) {
            product = static_cast<unsigned __int128>(next()) * bound;
            low = static_cast<std::uint64_t>(product);
        }
    }
    return static_cast<std::size_t>(product >> 64);
}

}  // namespace tarnwick::runtime
