#pragma once
// Step 11 of the merge: the database-wide Meta fields, each decided by its own time.

#include <optional>

#include "db/types/database.hpp"

namespace kdbxmill {

// The source value when it names a group of the destination; otherwise the destination value
// when it names one; otherwise the source value unchanged.
std::optional<GroupId> choose_existing_group(std::optional<GroupId> source_value,
                                             std::optional<GroupId> destination_value, const GroupMap& destination_groups);

}  // namespace kdbxmill
