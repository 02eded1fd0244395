#pragma once
// Reading JSON text into a JsonValue, over nlohmann-json's SAX reader. The library's own strings
// live in wiping memory, its exceptions never leave this file, and its texts are not ours: a
// failure is described here in the program's own words.

#include <cstddef>
#include <span>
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

// Plain documents are read in one pass of our own (json/plain_reader.hpp), which also describes
// every fault a text has, in the library's words; only a well-formed text the one-pass reader is
// not sure of goes through the library's reader.
kdbxmill::Result<JsonValue, JsonReadError> read_json(std::string_view text);
// As read_json, but of a top-level object only the members under these keys need be kept: the
// others may be checked like the rest of the text and dropped. What the dispatcher reads of a
// command's arguments, beside which the page may send more.
kdbxmill::Result<JsonValue, JsonReadError> read_json_members(std::string_view text,
                                                             std::span<const std::string_view> keys);
// The library's reader alone, for every text: what read_json answers outside its plain documents,
// and what the tests hold the plain reader to.
kdbxmill::Result<JsonValue, JsonReadError> read_json_through_library(std::string_view text);

}  // namespace tarnwick::app
