#pragma once
// A one-pass reader for the JSON the page sends: objects, arrays, strings, the three literals and
// integers that fit their kind. It takes a text only when it is sure of it, and describes every
// fault it meets before anything it is not sure of (a number with a fraction or an exponent, an
// integer out of range, a byte-order mark, nesting deeper than the limit), in the words and at the
// byte the library's reader would: so a text cut short or broken is refused here, without the
// library reading it again and copying the broken token into a message. For the rest read_json
// checks the whole text with check_json_text and only then hands it to the library, which both
// reads to the same value for every text this one takes.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "json/json_value.hpp"

namespace tarnwick::app {

// What the reader made of a text: its value, the description of its first fault, or that it
// stopped at something it leaves to the library.
struct PlainJsonFault {
    std::string text;  // "invalid JSON at byte 7", ...
};
struct PlainJsonUnsure {};
using PlainJsonRead = std::variant<JsonValue, PlainJsonFault, PlainJsonUnsure>;

std::optional<JsonValue> read_plain_json(std::string_view text);
// The same, keeping of a top-level object only the members whose keys `keep` holds (all of them
// when it is null); the others are checked as the rest of the text, and dropped.
std::optional<JsonValue> read_plain_json_members(std::string_view text, const std::span<const std::string_view>* keep);
PlainJsonRead read_plain_json_or_fault(std::string_view text, const std::span<const std::string_view>* keep);

// Checks the whole text as the library reads it, numbers of every form and a byte-order mark
// included, and describes its first fault as the library would; none for a text the library takes.
std::optional<PlainJsonFault> check_json_text(std::string_view text);

}  // namespace tarnwick::app
