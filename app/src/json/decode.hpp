#pragma once
// Decoding JSON values into the program's types, with the reader's texts: "invalid type: {},
// expected {}", "invalid value: {}, expected {}", "missing field `{}`", "duplicate field `{}`",
// "unknown variant `{}`, expected {}". A failure is its text alone; the caller puts it into its
// context ("invalid args `{}` for command `{}`: {}").

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_value.hpp"
#include "util/result.hpp"
#include "util/secret.hpp"

namespace tarnwick::app {

template <class T>
using Decoded = kdbxmill::Result<T, std::string>;

// The one text for a path or a name holding a NUL byte: the system calls would stop at it and act
// on another file.
inline constexpr std::string_view nul_byte_text = "a path or name cannot contain a NUL byte";

// How a value is named in the texts: "boolean `true`", "integer `-1`", "floating point `2.5`",
// "a string", "null", "a sequence", "a map". A string's content is never quoted: it may be a secret.
std::string unexpected_text(const JsonValue& value);
// "invalid type: {}, expected {}"
std::string invalid_type(const JsonValue& value, std::string_view expected);

Decoded<bool> decode_bool(const JsonValue& value);
// An integer from 0 to 2^64 - 1, written without a fraction or an exponent.
Decoded<std::uint64_t> decode_u64(const JsonValue& value);
// The same range, named "usize" in the texts (a count or an index).
Decoded<std::uint64_t> decode_usize(const JsonValue& value);
Decoded<std::string> decode_text(const JsonValue& value);
Decoded<kdbxmill::SecretText> decode_secret_text(const JsonValue& value);
// A text taken unchanged as a path; one holding a NUL byte is refused.
Decoded<std::filesystem::path> decode_path(const JsonValue& value);
// The variant's index in `names`; other texts: "unknown variant `{}`, expected {}".
Decoded<std::size_t> decode_variant(const JsonValue& value, std::span<const std::string_view> names);
// "`a`", "`a` or `b`", "one of `a`, `b`, `c`"
std::string expected_variants(std::span<const std::string_view> names);

Decoded<void> refuse_nul(std::string_view text);

// An array, each item decoded in order (the first failing item's text); anything else: "invalid
// type: {}, expected a sequence".
template <class T>
Decoded<std::vector<T>> decode_list(const JsonValue& value, Decoded<T> (*decode)(const JsonValue&))
{
    if (value.kind != JsonValue::Kind::Array)
        return kdbxmill::fail(invalid_type(value, "a sequence"));
    std::vector<T> items;
    items.reserve(value.items.size());
    for (const JsonValue& item : value.items)
        items.push_back(TRY(decode(item)));
    return items;
}

// One field of a record: its name and how its value is taken into the record being built. A
// field that is not required keeps the value the record was made with when absent.
struct RecordField {
    std::string_view name;
    std::function<Decoded<void>(const JsonValue&)> take;
    bool required = false;
};

struct RecordShape {
    std::string_view expected;  // "struct GeneratorRecipe"
    bool array_form = false;    // also accepted as an array of the fields in their order
};

// Decodes an object (or, when the shape allows, an array) field by field in document order:
// unknown keys are ignored, a known key given twice fails with "duplicate field `{}`", an absent
// required field with "missing field `{}`".
Decoded<void> decode_record(const JsonValue& value, const RecordShape& shape, std::span<const RecordField> fields);

}  // namespace tarnwick::app
