#pragma once
// The forms in which the view records show model values: instants as UTC text
// "%Y-%m-%dT%H:%M:%SZ", icons as their built-in number, field texts copied.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/types/entry.hpp"
#include "db/types/icon.hpp"
#include "util/timestamp.hpp"

namespace tarnwick::vault {

// The instant in whole UTC seconds, as 2024-03-05T17:04:09Z; none when there is none.
std::optional<std::string> time_text(const std::optional<kdbxmill::Timestamp>& instant);

// The built-in icon number; none for a custom icon or no icon.
std::optional<std::uint64_t> built_in_icon(const std::optional<kdbxmill::IconId>& icon);

// The value's text, plain or protected alike, copied; none without a value.
std::optional<std::string> value_text(const kdbxmill::Value* value);

// The newest-first order of optional time texts: a time before no time, the later text first.
// The fixed-width text orders like the instants it shows.
inline bool newer_first(const std::optional<std::string>& a, const std::optional<std::string>& b)
{
    return a && (!b || *a > *b);
}

// A stable sort of rows by an optional time text in the newest-first order; rows without it keep
// their order.
template <class Row, class TimeOf>
void sort_newest_first(std::vector<Row>& rows, TimeOf time_of)
{
    std::ranges::stable_sort(rows, [&](const Row& a, const Row& b) { return newer_first(time_of(a), time_of(b)); });
}

}  // namespace tarnwick::vault
