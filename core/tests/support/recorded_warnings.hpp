#pragma once
// A warnings sink for tests: it keeps every line it is told, in order.

#include <string>
#include <string_view>
#include <vector>

#include "system/warnings.hpp"

namespace tarnwick::testing {

class RecordedWarnings final : public system::Warnings {
public:
    void warn(std::string_view line) const override { lines.emplace_back(line); }

    mutable std::vector<std::string> lines;
};

}  // namespace tarnwick::testing
