#pragma once
// JSON as the browser protocol carries it. Every object is an ordered map, so its members are
// written in ascending byte order of their keys; every string, key and container lives in
// memory that is wiped before it is freed, since decrypted requests and replies hold passwords.
// The reader and the writer are our own: the library's reader keeps each token's characters in
// a buffer of its own that is never wiped, and its writer sizes its output by growing it.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/secret.hpp"

namespace tarnwick::browser {

using WipingString = std::basic_string<char, std::char_traits<char>, kdbxmill::WipingAllocator<char>>;
using Json = nlohmann::basic_json<std::map, std::vector, WipingString, bool, std::int64_t, std::uint64_t, double,
                                  kdbxmill::WipingAllocator>;

// Containers nested deeper than this are refused before anything walks the value.
inline constexpr std::size_t max_json_depth = 128;

// One JSON value (RFC 8259, UTF-8) with only white space around it, nested at most
// max_json_depth levels; none for anything else. A key given twice keeps its last value. Reading
// is iterative: no recursion whatever the input.
std::optional<Json> read_json(std::string_view text);

// The compact text (no white space between tokens), in a buffer of exactly its length. Numbers
// that are not finite are written as null; text that is not UTF-8 has its broken parts replaced
// by U+FFFD.
kdbxmill::SecretBytes write_json(const Json& value);
std::size_t written_json_size(const Json& value);

// A string value with the text written straight into wiping memory (no temporary copy).
Json json_text(std::string_view text);
// The object {key: value}.
Json json_object_of(std::string_view key, Json value);
// The member's text when the value is an object and the member a string; "" otherwise.
std::string_view text_member(const Json& value, std::string_view key);

}  // namespace tarnwick::browser
