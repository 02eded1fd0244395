/*
 * Builds the display text of a KdbError from its kind, with the numbers that its factory stored in
 * value, length and expected.
 */
#include "format/kdb/errors.hpp"

#include <fmt/format.h>

namespace kdbxmill {

namespace {

// Optional numbers print as None or Some(n).
std::string optional_number(const std::optional<std::uint32_t>& value)
{
    // Keeps a missing number apart from a zero: a level of 0 prints as Some(0), no level as None.
    // So invalid_group_level(3, 1) reads "Invalid group level: got Some(3), expected 1".
    return value ? fmt::format("Some({})", *value) : std::string("None");
}

}  // namespace

std::string KdbError::message() const
{
    switch (kind) {
    case Kind::InvalidFieldLength:
        // The factory for this kind sets value, so the 0 shows only for an error put together
        // without it.
        return fmt::format("Field of type {} has invalid length {}, expected {}", value.value_or(0), length, expected);
    case Kind::InvalidGroupLevel:
        return fmt::format("Invalid group level: got {}, expected {}", optional_number(value), expected);
    case Kind::InvalidGroupId:
        return fmt::format("Invalid group ID: {}", optional_number(value));
    case Kind::InvalidGroupFieldType:
        return fmt::format("Invalid group field type: {}", value.value_or(0));
    case Kind::InvalidEntryFieldType:
        return fmt::format("Invalid entry field type: {}", value.value_or(0));
    case Kind::InvalidFixedCipherId:
        return fmt::format("Invalid fixed cipher ID: {}", value.value_or(0));
    case Kind::GroupTooDeep:
        return fmt::format("Invalid group level: {} is deeper than the deepest level allowed, {}", value.value_or(0), expected);
    }
    return {};
}

}  // namespace kdbxmill
