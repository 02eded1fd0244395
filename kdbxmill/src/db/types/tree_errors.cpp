/*
 * Builds the texts for rejected tree edits. message() words a sentence for the user, while
 * debug_string() wraps the ID's own debug form in the error's type name, so nested values stay
 * recognisable in diagnostics.
 */
#include "db/types/tree_errors.hpp"

#include <fmt/format.h>

namespace kdbxmill {

std::string DuplicateEntryIdError::message() const
{
    return fmt::format("an entry with ID {} already exists in the database", id);
}

std::string DuplicateEntryIdError::debug_string() const
{
    return "DuplicateEntryIdError(" + id.debug_string() + ")";
}

std::string DuplicateGroupIdError::message() const
{
    return fmt::format("a group with ID {} already exists in the database", id);
}

std::string DuplicateGroupIdError::debug_string() const
{
    return "DuplicateGroupIdError(" + id.debug_string() + ")";
}

std::string EntryMoveError::debug_string() const
{
    return "EntryMoveError(" + destination.debug_string() + ")";
}

std::string GroupMoveError::message() const
{
    switch (kind) {
    case Kind::MoveRoot:
        return "Cannot move the root group";
    case Kind::DestinationNotFound:
        // The only case that reads destination; move_root() and cycle() leave it
        // default-constructed.
        return fmt::format("Destination group with ID {} not found", destination);
    case Kind::Cycle:
        return "Cannot move a group into itself or one of its descendants";
    }
    // Reached only if kind holds a value outside the three enumerators; the text is then empty.
    return {};
}

std::string DeleteRootGroupError::message() const
{
    return "Cannot delete the root group";
}

}  // namespace kdbxmill
