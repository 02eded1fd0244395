#pragma once
// Custom data of the database, of groups and of entries: a map from key text to an item with an
// optional value (text or bytes) and an optional modification time. Keys compare as exact text.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "util/timestamp.hpp"

namespace kdbxmill {

class CustomDataValue {
public:
    enum class Kind : std::uint8_t { Text, Bytes };

    static CustomDataValue from_text(std::string text) { return CustomDataValue(std::move(text)); }
    static CustomDataValue from_bytes(std::vector<std::uint8_t> bytes) { return CustomDataValue(std::move(bytes)); }

    Kind kind() const { return std::holds_alternative<std::string>(value_) ? Kind::Text : Kind::Bytes; }
    // The contents of the matching kind, nullptr for the other kind.
    const std::string* as_text() const { return std::get_if<std::string>(&value_); }
    const std::vector<std::uint8_t>* as_bytes() const { return std::get_if<std::vector<std::uint8_t>>(&value_); }

    // Kind and contents must both agree: Text "ab" differs from Bytes {'a', 'b'}.
    friend bool operator==(const CustomDataValue&, const CustomDataValue&) = default;

private:
    explicit CustomDataValue(std::string text) : value_(std::move(text)) {}
    explicit CustomDataValue(std::vector<std::uint8_t> bytes) : value_(std::move(bytes)) {}

    std::variant<std::string, std::vector<std::uint8_t>> value_;
};

struct CustomDataItem {
    std::optional<CustomDataValue> value;
    std::optional<Timestamp> last_modification;

    friend bool operator==(const CustomDataItem&, const CustomDataItem&) = default;
};

using CustomData = std::unordered_map<std::string, CustomDataItem>;

}  // namespace kdbxmill
