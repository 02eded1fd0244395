#pragma once
// Reading JSON text into a JsonValue, over nlohmann-json's SAX reader. The library's own strings
// live in wiping memory, its exceptions never leave this file, and its texts are not ours: a
// failure is described here in the program's own words.

#include <cstddef>
#include <string>
#include <string_view>

#include "json/json_value.hpp"
#include "util/result.hpp"

namespace tarnwick::app {

// Containers nested deeper than this are refused.
inline constexpr std::size_t max_json_depth = 128;

struct JsonReadError {
    std::string text;  // "invalid JSON at byte 7", ...
    const std::string& message() const { return text; }
};

kdbxmill::Result<JsonValue, JsonReadError> read_json(std::string_view text);

}  // namespace tarnwick::app
