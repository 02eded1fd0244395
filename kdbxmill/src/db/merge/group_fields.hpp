#pragma once
// The fields of a group that the merge takes from the source, both when it creates a group and
// when the source's version is the later one: everything but the id, the place in the tree, the
// times and the user-interface references.

#include "db/types/group.hpp"

namespace kdbxmill {

inline void copy_group_content(Group& to, const Group& from)
{
    to.name = from.name;
    to.notes = from.notes;
    to.tags = from.tags;
    to.icon = from.icon;
    to.is_expanded = from.is_expanded;
    to.default_auto_type_sequence = from.default_auto_type_sequence;
    to.enable_auto_type = from.enable_auto_type;
    to.enable_searching = from.enable_searching;
    to.custom_data = from.custom_data;
}

}  // namespace kdbxmill
