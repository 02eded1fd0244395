#pragma once
// What the change tests read of a group in the file they reopened.

#include "format/database_file.hpp"

namespace tarnwick::app::testing {

// The last of the group's entries in stored order (none: the nil id).
inline kdbxmill::EntryId last_entry(const kdbxmill::Database& db, kdbxmill::GroupId group)
{
    kdbxmill::EntryId last{};
    for (const kdbxmill::EntryId id : kdbxmill::GroupRef(db, group)->entries)
        last = id;
    return last;
}

}  // namespace tarnwick::app::testing
