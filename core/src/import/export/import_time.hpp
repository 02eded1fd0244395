#pragma once
// The UTC times of imported items as texts "%Y-%m-%dT%H:%M:%SZ": years 0000 to 9999 in four
// digits, others with their sign ("+10000-01-01T00:00:00Z", "-0001-12-31T23:59:59Z"), so that
// every instant the model holds reads back.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/timestamp.hpp"

namespace tarnwick::imports {

// Seconds since 1970-01-01T00:00:00Z (negative ones before it); none outside the model's years.
std::optional<std::string> import_time_text(std::int64_t unix_seconds);

// The instant of such a text; none for any other form or a date that does not exist.
std::optional<kdbxmill::Timestamp> parse_import_time(std::string_view text);

}  // namespace tarnwick::imports
