#pragma once
// The errors of tree editing.

#include <cstdint>
#include <string>

#include "db/types/ids.hpp"

namespace kdbxmill {

struct DuplicateEntryIdError {
    EntryId id;

    std::string message() const;
    // "DuplicateEntryIdError(EntryId(…))", for diagnostics only.
    std::string debug_string() const;
    friend bool operator==(const DuplicateEntryIdError&, const DuplicateEntryIdError&) = default;
};

struct DuplicateGroupIdError {
    GroupId id;

    std::string message() const;
    std::string debug_string() const;
    friend bool operator==(const DuplicateGroupIdError&, const DuplicateGroupIdError&) = default;
};

// An entry move into a group that does not exist. It has no display text of its own: callers
// report it with their own error.
struct EntryMoveError {
    GroupId destination;

    std::string debug_string() const;
    friend bool operator==(const EntryMoveError&, const EntryMoveError&) = default;
};

struct GroupMoveError {
    enum class Kind : std::uint8_t { MoveRoot, DestinationNotFound, Cycle };

    Kind kind;
    GroupId destination;  // DestinationNotFound only

    static GroupMoveError move_root() { return {Kind::MoveRoot, {}}; }
    static GroupMoveError destination_not_found(GroupId id) { return {Kind::DestinationNotFound, id}; }
    static GroupMoveError cycle() { return {Kind::Cycle, {}}; }

    std::string message() const;
    friend bool operator==(const GroupMoveError&, const GroupMoveError&) = default;
};

struct DeleteRootGroupError {
    std::string message() const;
    friend bool operator==(const DeleteRootGroupError&, const DeleteRootGroupError&) = default;
};

}  // namespace kdbxmill
