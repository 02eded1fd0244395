#pragma once
// The time text of records and side-copy names: UTC "%Y%m%dT%H%M%S%.3fZ", 20 characters with
// milliseconds, so that such texts sort by name in time order.

#include <optional>
#include <string>
#include <string_view>

#include "system/clock.hpp"
#include "util/timestamp.hpp"

namespace tarnwick::store {

inline constexpr std::size_t time_text_length = 20;

// The instant as a time text; two instants in the same millisecond give the same text.
std::string time_text(const kdbxmill::Timestamp& instant);
// The time text of now.
std::string backup_timestamp(const system::Clock& clock = system::system_clock());

// Whether the text has the exact form of a time text, each field in its range.
bool is_time_text(std::string_view text);
// The instant a time text names; none for a text of another form or a day its month lacks.
std::optional<kdbxmill::Timestamp> parse_time_text(std::string_view text);

// The instant of an HTTP date in the form servers send ("Sun, 06 Nov 1994 08:49:37 GMT"); none
// for the obsolete forms and anything else.
std::optional<kdbxmill::Timestamp> parse_http_date(std::string_view text);

}  // namespace tarnwick::store
