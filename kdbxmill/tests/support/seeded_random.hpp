#pragma once
// A random source that gives the same bytes again for the same seed, so that two saves of one
// database can be compared byte for byte.

#include <cstdint>
#include <random>
#include <span>
#include <string>

#include "util/random.hpp"

namespace kdbxmill::testing {

class SeededRandom final : public RandomSource {
public:
    explicit SeededRandom(std::uint64_t seed) : engine_(seed) {}
    Result<void, std::string> fill(std::span<std::uint8_t> out) override
    {
        for (std::uint8_t& byte : out)
            byte = static_cast<std::uint8_t>(engine_());
        return {};
    }

private:
    std::mt19937_64 engine_;
};

}  // namespace kdbxmill::testing
