/*
 * Notes the bound of a draw, then uses up one scripted answer and returns it only when it is below
 * that bound.
 */
#include "support/scripted_randomness.hpp"

#include <gtest/gtest.h>

namespace tarnwick::testing {

kdbxmill::Result<std::uint32_t, generate::GenerateError> ScriptedRandomness::below(std::uint32_t n)
{
    // Recorded before the checks, so a draw that fails still shows in bounds().
    bounds_.push_back(n);
    if (next_ == answers_.size()) {
        ADD_FAILURE() << "draw " << next_ + 1 << " (bound " << n << ") is past the script";
        return kdbxmill::fail(generate::GenerateError::random("script exhausted"));
    }
    const std::optional<std::uint32_t> answer = answers_[next_++];
    // An absent answer is used up as well, but does not fail the test.
    if (!answer)
        return kdbxmill::fail(generate::GenerateError::random("scripted failure"));
    if (*answer >= n) {
        ADD_FAILURE() << "scripted answer " << *answer << " is not below the bound " << n;
        return kdbxmill::fail(generate::GenerateError::random("answer out of range"));
    }
    return *answer;
}

}  // namespace tarnwick::testing
