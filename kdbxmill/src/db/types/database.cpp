/*
 * Builds, copies and looks into the in-memory database. A new database starts with one root group
 * stamped from the given clock. The two copy methods fill the same members and differ in whether
 * the record maps are duplicated or shared, and the four lookups go through one helper that tests
 * the id before making a handle.
 */
#include "db/types/database.hpp"

namespace kdbxmill {

Database::Database(DatabaseConfig config_, GroupId root_id, const Clock& clock)
    : config(std::move(config_)), root(root_id), clock_{&clock}
{
    groups.emplace(root_id, Group::create(root_id, std::nullopt, Times::now(clock)));
}

Database Database::clone_deep() const
{
    // The private default constructor adds no root group, so the copy is valid only once groups
    // and root are both set. A member added to the class must be copied here and in snapshot().
    Database copy;
    copy.meta = meta;
    copy.config = config;
    copy.attachments = attachments.clone_deep();
    copy.custom_icons = custom_icons.clone_deep();
    copy.entries = entries.clone_deep();
    copy.groups = groups.clone_deep();
    copy.deleted_objects = deleted_objects;
    copy.root = root;
    copy.clock_ = clock_;
    return copy;
}

Database Database::snapshot() const
{
    Database copy;
    copy.meta = meta;
    copy.config = config;
    copy.attachments = attachments;
    copy.custom_icons = custom_icons;
    copy.entries = entries;
    copy.groups = groups;
    copy.deleted_objects = deleted_objects;
    copy.root = root;
    copy.clock_ = clock_;
    return copy;
}

namespace {

template <class Handle, class Map, class DatabaseT, class Id>
std::optional<Handle> handle_if_held(const Map& map, DatabaseT& db, Id id)
{
    // An entry handle's constructor checks nothing, so an absent id has to be caught here, not at
    // first use.
    if (!map.contains(id))
        return std::nullopt;
    return Handle(db, id);
}

}  // namespace

std::optional<EntryRef> Database::entry(EntryId id) const
{
    return handle_if_held<EntryRef>(entries, *this, id);
}

std::optional<EntryMut> Database::entry_mut(EntryId id)
{
    return handle_if_held<EntryMut>(entries, *this, id);
}

std::optional<GroupRef> Database::group(GroupId id) const
{
    return handle_if_held<GroupRef>(groups, *this, id);
}

std::optional<GroupMut> Database::group_mut(GroupId id)
{
    return handle_if_held<GroupMut>(groups, *this, id);
}

}  // namespace kdbxmill
