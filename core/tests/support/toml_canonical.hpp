#pragma once
// One text for a TOML value that two readers can both produce: keys sorted, floats as their bits,
// times to the microsecond. The tomllib side of the same form is in tests/data/toml/tomllib_dump.py.

#include <string>

#include "text/toml/value.hpp"

namespace tarnwick::testing {

std::string canonical_toml(const toml::Value& value);
std::string canonical_toml(const toml::Table& table);

}  // namespace tarnwick::testing
