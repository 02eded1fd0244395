/*
 * Builds a detached group; the caller enters it in the parent's child set and the map.
 */
#include "db/types/group.hpp"

namespace kdbxmill {

Group Group::create(GroupId id, std::optional<GroupId> parent, Timestamp now)
{
    Group group;
    group.id = id;
    group.parent = parent;
    group.times = Times::for_new_item(now);
    group.is_expanded = true;
    return group;
}

}  // namespace kdbxmill
