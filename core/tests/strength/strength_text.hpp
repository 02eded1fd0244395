#pragma once
// A password or token of the tests' tables, written as a UTF-32 literal, as the estimator holds it.

#include <string_view>

#include "strength/text.hpp"

namespace tarnwick::testing {

inline strength::Text strength_text(std::u32string_view code_points)
{
    return strength::Text(code_points.begin(), code_points.end());
}

}  // namespace tarnwick::testing
