/*
 * Prints warnings to standard error through one shared object, made on first use and lent by
 * reference for the rest of the program.
 */
#include "system/warnings.hpp"

#include <cstdio>

#include <fmt/format.h>

namespace tarnwick::system {

namespace {

class StandardErrorWarnings final : public Warnings {
public:
    void warn(std::string_view line) const override { fmt::print(stderr, "{}\n", line); }
};

}  // namespace

const Warnings& standard_error_warnings()
{
    static const StandardErrorWarnings warnings;
    return warnings;
}

}  // namespace tarnwick::system
