#pragma once
// A one-pass reader for the JSON the page sends: objects, arrays, strings, the three literals and
// integers that fit their kind. It takes a text only when it is sure of it, and answers none for
// everything else (a number with a fraction or an exponent, an integer out of range, a byte-order
// mark, nesting deeper than the limit, any fault at all), which read_json then hands to the
// library's reader: that one describes the faults, and both give the same value for every text
// this one takes.

#include <optional>
#include <span>
#include <string_view>

#include "json/json_value.hpp"

namespace tarnwick::app {

std::optional<JsonValue> read_plain_json(std::string_view text);
// The same, keeping of a top-level object only the members whose keys `keep` holds (all of them
// when it is null); the others are checked as the rest of the text, and dropped.
std::optional<JsonValue> read_plain_json_members(std::string_view text, const std::span<const std::string_view>* keep);

}  // namespace tarnwick::app
