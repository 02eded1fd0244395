/*
 * Adds a named group below an existing one through the database's mutable group handle; an unknown
 * parent is found out before anything changes, so a failed call leaves the tree untouched.
 */
#include "browser/tree_edit.hpp"

namespace tarnwick::browser {

std::optional<kdbxmill::GroupId> add_child_group(kdbxmill::Database& db, kdbxmill::GroupId parent, std::string name,
                                                 const system::Clock& clock)
{
    const std::optional<kdbxmill::GroupMut> group = db.group_mut(parent);
    if (!group)
        return std::nullopt;
    const kdbxmill::GroupMut child = group->add_group();
    child->times = kdbxmill::Times::for_new_item(kdbxmill::Times::now(clock));
    child->name = std::move(name);
    return child.id();
}

}  // namespace tarnwick::browser
