#pragma once
// Numbers, booleans and the date and time forms: every value that is one word of text.

#include <optional>
#include <string_view>

#include "text/toml/cursor.hpp"
#include "text/toml/value.hpp"

namespace tarnwick::toml {

// A number, a date or a time, or a boolean, starting at the cursor.
Read<Value> read_scalar(Cursor& cursor);

// The date and time forms of one word ("1979-05-27T07:32:00Z", "07:32:00", ...); none when
// the word is not one of them.
std::optional<DateTime> parse_date_time(std::string_view word);

}  // namespace tarnwick::toml
