#pragma once
// A stand-in for random_below that gives the numbers a test names, in order, and keeps the bound of
// every draw, so a test can steer a generator and check the order of its draws.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "generate/random_below.hpp"

namespace tarnwick::testing {

class ScriptedRandomness final : public generate::Randomness {
public:
    // The answers in order; an absent answer fails that draw with Random "scripted failure". A
    // draw past the end, or an answer not below its bound, fails the test.
    explicit ScriptedRandomness(std::vector<std::optional<std::uint32_t>> answers)
        : answers_(std::move(answers))
    {
    }

    kdbxmill::Result<std::uint32_t, generate::GenerateError> below(std::uint32_t n) override;

    const std::vector<std::uint32_t>& bounds() const { return bounds_; }
    bool finished() const { return next_ == answers_.size(); }

private:
    std::vector<std::optional<std::uint32_t>> answers_;
    std::size_t next_ = 0;
    std::vector<std::uint32_t> bounds_;
};

}  // namespace tarnwick::testing
