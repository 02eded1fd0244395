#pragma once
// One string field value of an entry: plain text, or protected text that lives in a secret buffer
// and is wiped when the value is dropped or replaced. Values are never copied implicitly: clone()
// makes the copy explicit and puts a protected text into a new secret buffer.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "util/secret.hpp"

namespace kdbxmill {

class Value {
public:
    enum class Kind : std::uint8_t { Unprotected, Protected };

    Value() = default;
    static Value make_unprotected(std::string text) { return Value(std::move(text)); }
    static Value make_protected(SecretText text) { return Value(std::move(text)); }

    Value(Value&&) noexcept = default;
    Value& operator=(Value&&) noexcept = default;
    Value(const Value&) = delete;
    Value& operator=(const Value&) = delete;

    Value clone() const;

    Kind kind() const { return std::holds_alternative<SecretText>(value_) ? Kind::Protected : Kind::Unprotected; }
    bool is_protected() const { return kind() == Kind::Protected; }
    // The text either way; for a protected value a view into its secret buffer, never a copy.
    std::string_view text() const;

    // Equal when both are protected or both unprotected and their texts are equal.
    friend bool operator==(const Value& a, const Value& b);

private:
    explicit Value(std::string text) : value_(std::move(text)) {}
    explicit Value(SecretText text) : value_(std::move(text)) {}

    std::variant<std::string, SecretText> value_;
};

}  // namespace kdbxmill
