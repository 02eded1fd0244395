#pragma once
// A JSON document as the command layer reads it: members kept in document order with their
// duplicates (so a record can refuse a field given twice), integers kept apart from numbers with a
// fraction or an exponent, and every string in a wiping buffer, since any of them may be a secret.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/secret.hpp"

namespace tarnwick::app {

struct JsonMember;

struct JsonValue {
    enum class Kind { Null, Bool, Negative, Unsigned, Float, String, Array, Object };

    Kind kind = Kind::Null;
    bool boolean = false;
    std::int64_t negative = 0;   // Negative: below zero
    std::uint64_t unsigned_value = 0;
    std::string number_text = {};  // Float: the number as written
    kdbxmill::SecretBytes text = {};  // String: valid UTF-8
    std::vector<JsonValue> items = {};
    std::vector<JsonMember> members = {};

    bool is_null() const { return kind == Kind::Null; }
    bool is_object() const { return kind == Kind::Object; }
    std::string_view string_view() const { return text.view(); }
    // The last member with that key (a later duplicate wins, as for the arguments object), or none.
    const JsonValue* find(std::string_view key) const;
};

struct JsonMember {
    std::string key;
    JsonValue value;
};

}  // namespace tarnwick::app
