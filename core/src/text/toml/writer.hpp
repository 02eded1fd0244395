#pragma once
// The TOML writer. Layout: a table's plain values first, each "key = value"; then its tables as
// [section] and its arrays of tables as [[section]] blocks, every header after the first line
// preceded by one empty line. An array of two or more values is written one value per line.

#include <string>

#include "text/toml/error.hpp"
#include "text/toml/value.hpp"
#include "util/result.hpp"

namespace tarnwick::toml {

// The document whose reading gives back the table. Fails only on text that is not valid UTF-8.
kdbxmill::Result<std::string, WriteError> write(const Table& root);

}  // namespace tarnwick::toml
