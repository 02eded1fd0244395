#pragma once
// Texts the page formats itself.
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::ui {

// Fills each "{}" of a template with the next argument, in order.
std::string fill(std::string_view templ, std::initializer_list<std::string_view> args);
// "s" unless the count is 1.
std::string_view plural(std::uint64_t count);
// "y" for one entry, "ies" for any other number.
std::string_view entry_suffix(std::uint64_t count);
// "{} B" under 1024, else KB or MB with one decimal digit.
std::string format_size(std::uint64_t bytes);
// The same rule with "KiB" and "MiB", for the import modals' file lists.
std::string size_text(std::uint64_t bytes);
// The last component of a path ("/"-separated), or the whole path when it has none.
std::string file_name(std::string_view path);
// That name without its last extension, or the whole path when it has no last component.
std::string file_stem(std::string_view path);
// White space trimmed at both ends (ASCII and the common Unicode spaces typed in a search field).
std::string_view trim(std::string_view s);
// A typed number: none when it is not a whole number from 0 (no sign, no fraction), else clamped to the range.
std::optional<std::uint64_t> parse_clamped(std::string_view text, std::uint64_t low, std::uint64_t high);

} // namespace tarnwick::ui
