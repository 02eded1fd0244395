#pragma once
// The faults of a KDB file's decrypted content and of its cipher flags.

#include <cstdint>
#include <optional>
#include <string>

namespace kdbxmill {

struct KdbError {
    // Variants in declaration order.
    enum class Kind : std::uint8_t {
        InvalidFieldLength,
        InvalidGroupLevel,
        InvalidGroupId,
        InvalidGroupFieldType,
        InvalidEntryFieldType,
        InvalidFixedCipherId,
        GroupTooDeep,
    };
    Kind kind;
    // InvalidFieldLength: the field type; InvalidGroupLevel: the level read; InvalidGroupId: the
    // ID read; the two field-type variants: the type; InvalidFixedCipherId: the flags word;
    // GroupTooDeep: the level read.
    std::optional<std::uint32_t> value;
    std::uint32_t length = 0;    // InvalidFieldLength
    // InvalidFieldLength: the required length; InvalidGroupLevel: the allowed level; GroupTooDeep:
    // the deepest level there may be.
    std::uint32_t expected = 0;

    static KdbError invalid_field_length(std::uint16_t type, std::uint32_t length, std::uint32_t expected)
    {
        return {Kind::InvalidFieldLength, type, length, expected};
    }
    static KdbError invalid_group_level(std::optional<std::uint16_t> got, std::uint16_t expected)
    {
        return {Kind::InvalidGroupLevel, got, 0, expected};
    }
    static KdbError invalid_group_id(std::optional<std::uint32_t> id) { return {Kind::InvalidGroupId, id, 0, 0}; }
    static KdbError invalid_group_field_type(std::uint16_t type) { return {Kind::InvalidGroupFieldType, type, 0, 0}; }
    static KdbError invalid_entry_field_type(std::uint16_t type) { return {Kind::InvalidEntryFieldType, type, 0, 0}; }
    static KdbError invalid_fixed_cipher_id(std::uint32_t flags) { return {Kind::InvalidFixedCipherId, flags, 0, 0}; }
    static KdbError group_too_deep(std::uint16_t level, std::uint16_t deepest)
    {
        return {Kind::GroupTooDeep, level, 0, deepest};
    }

    std::string message() const;
    friend bool operator==(const KdbError&, const KdbError&) = default;
};

}  // namespace kdbxmill
