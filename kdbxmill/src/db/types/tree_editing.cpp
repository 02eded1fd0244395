// Creating, archiving, moving and removing items. Only creation stamps times (all five from one
// reading), only the checked moves stamp location_changed, and only the deletes of the
// application write deletion records (the removals used by the merge write none);
// last_modification is the caller's.

#include <unordered_set>
#include <utility>
#include <vector>

#include "db/types/database.hpp"
#include "util/panic.hpp"

namespace kdbxmill {

namespace {

Group& parent_group(Database& db, GroupId id)
{
    const auto it = db.groups.find(id);
    if (it == db.groups.end())
        panic("Parent group not found");
    return it->second;
}

// Whether `destination` is the group itself or lies below it. Stops at the root or at a missing
// group, so a broken parent chain passes.
bool inside_subtree(const Database& db, GroupId group, GroupId destination)
{
    std::optional<GroupId> c = destination;
    while (c) {
        if (*c == group)
            return true;
        const auto it = db.groups.find(*c);
        if (it == db.groups.end())
            return false;
        c = it->second.parent;
    }
    return false;
}

void record_deletion(Database& db, const Uuid& id)
{
    db.deleted_objects.insert_or_assign(id, Times::now(db.clock()));
}

// The entry is about to go: both releases read it without writing it, so that it is not copied out
// of a snapshot first, and write only the icons and attachments whose users change.
void release_entry_icons(Database& db, EntryId id)
{
    const Entry& entry = std::as_const(db).entries.at(id);
    const auto release = [&](const Entry& version, EntryVersion which) {
        const auto icon = custom_icon_of(version.icon);
        if (!icon)
            return;
        const auto it = std::as_const(db).custom_icons.find(*icon);
        if (it != db.custom_icons.end() && it->second.entry_users.contains({id, which}))
            db.custom_icons.at(*icon).entry_users.erase({id, which});
    };
    release(entry, EntryVersion::current());
    const std::size_t versions = entry.history ? entry.history->size() : 0;
    for (std::size_t i = 0; i < versions; ++i)
        release((*entry.history)[i], EntryVersion::history(i));
}

// Every version of the entry stops using its attachments; those left without users leave the pool.
void release_entry_attachments(Database& db, EntryId id)
{
    if (db.attachments.empty())
        return;
    for (const AttachmentId attachment_id : rekey_attachment_users(db, id)) {
        const auto it = std::as_const(db).attachments.find(attachment_id);
        if (it == db.attachments.end())
            continue;
        EntryUsers users = it->second.users;
        std::erase_if(users, [id](const EntryVersionId& user) { return user.entry == id; });
        if (users.empty())
            db.attachments.erase(attachment_id);
        else
            AttachmentMut(db, attachment_id)->users = std::move(users);
    }
}

// Everything of Database::remove_entry but the clearing of last_top_visible_entry, which needs a
// pass over every group: removals of many entries do that pass once for all of them.
void unlink_entry(Database& db, EntryId id)
{
    release_entry_icons(db, id);
    release_entry_attachments(db, id);
    const auto it = std::as_const(db).entries.find(id);
    if (it == db.entries.end())
        panic("Entry not found");
    const GroupId parent = it->second.parent;
    db.entries.erase(it);
    parent_group(db, parent).entries.erase(id);
}

using EntryIdSet = std::unordered_set<EntryId>;

void clear_top_visible(Database& db, const EntryIdSet& removed)
{
    if (removed.empty())
        return;
    // Read every group, write (and so copy out of a snapshot) only those that named a removed entry.
    std::vector<GroupId> naming;
    for (const auto& [group_id, group] : db.groups) {
        if (group.last_top_visible_entry && removed.contains(*group.last_top_visible_entry))
            naming.push_back(group_id);
    }
    for (const GroupId group_id : naming)
        db.groups.at(group_id).last_top_visible_entry.reset();
}

// The deletion of one non-root group and everything below it, children's records first.
void delete_tree(Database& db, GroupId id, EntryIdSet& removed)
{
    // Read only: the group is about to go, so it is not copied out of a snapshot first.
    const auto it = std::as_const(db).groups.find(id);
    if (it == db.groups.end())
        panic("Group not found");
    if (const auto parent = it->second.parent)
        parent_group(db, *parent).groups.erase(id);
    const std::vector<EntryId> entries = it->second.entries.ids();
    const std::vector<GroupId> children = it->second.groups.ids();
    for (const EntryId entry : entries) {
        if (!db.entries.contains(entry))
            continue;
        record_deletion(db, entry.uuid);
        unlink_entry(db, entry);
        removed.insert(entry);
    }
    for (const GroupId child : children) {
        if (db.groups.contains(child))
            delete_tree(db, child, removed);
    }
    // A stale group id in the icon's users would make copies of the database look diverged.
    GroupMut(db, id).release_custom_icon();
    db.groups.erase(id);
    record_deletion(db, id.uuid);
}

void clear_meta_reference(std::optional<GroupId>& field, GroupId removed)
{
    if (field == removed)
        field.reset();
}

void remove_tree(Database& db, GroupId id, EntryIdSet& removed)
{
    GroupMut group(db, id);
    group.release_custom_icon();
    if (const auto parent = group->parent)
        parent_group(db, *parent).groups.erase(id);
    const std::vector<EntryId> entry_ids = group->entries.ids();
    const std::vector<GroupId> children = group->groups.ids();
    for (const EntryId entry : entry_ids) {
        if (db.entries.contains(entry)) {
            unlink_entry(db, entry);
            removed.insert(entry);
        }
    }
    for (const GroupId child : children) {
        if (db.groups.contains(child))
            remove_tree(db, child, removed);
    }
    db.groups.erase(id);
    Meta& meta = db.meta;
    clear_meta_reference(meta.recycle_bin_uuid, id);
    clear_meta_reference(meta.entry_templates_group, id);
    clear_meta_reference(meta.last_selected_group, id);
    clear_meta_reference(meta.last_top_visible_group, id);
}

}  // namespace

Result<EntryMut, DuplicateEntryIdError> GroupMut::insert_entry_with_id(EntryId id) const
{
    if (db_->entries.contains(id))
        return fail(DuplicateEntryIdError{id});
    Entry entry = Entry::create(id, id_, Times::now(db_->clock()));
    (**this).entries.insert(id);
    db_->entries.emplace(id, std::move(entry));
    return EntryMut(*db_, id);
}

Result<GroupMut, DuplicateGroupIdError> GroupMut::insert_group_with_id(GroupId id) const
{
    if (db_->groups.contains(id))
        return fail(DuplicateGroupIdError{id});
    Group group = Group::create(id, id_, Times::now(db_->clock()));
    (**this).groups.insert(id);
    db_->groups.emplace(id, std::move(group));
    return GroupMut(*db_, id);
}

EntryMut GroupMut::add_entry() const
{
    auto entry = insert_entry_with_id(EntryId::new_v4());
    if (!entry)
        panic("fresh v4 UUID cannot collide with an existing entry identifier");
    return *entry;
}

GroupMut GroupMut::add_group() const
{
    auto group = insert_group_with_id(GroupId::new_v4());
    if (!group)
        panic("fresh v4 UUID cannot collide with an existing group identifier");
    return *group;
}

EntryEditGuard EntryMut::push_history() const
{
    Entry& entry = *EntryMut(*db_, id_);
    Entry archived = entry.clone_version();
    if (!entry.history)
        entry.history.emplace();
    entry.history->insert(entry.history->begin(), std::move(archived));
    // Every history index moved up by one, so the attachment users are derived anew. Icon users
    // keep their earlier indexes.
    rebuild_attachment_users(*db_, id_, rekey_attachment_users(*db_, id_));
    return EntryEditGuard(*db_, id_);
}

Result<void, EntryMoveError> Database::move_entry_unchecked(EntryId entry_id, GroupId destination)
{
    if (!groups.contains(destination))
        return fail(EntryMoveError{destination});
    Entry& entry = *EntryMut(*this, entry_id);
    const GroupId old_parent = entry.parent;
    parent_group(*this, old_parent).entries.erase(entry_id);
    groups.at(destination).entries.insert(entry_id);
    entry.parent = destination;
    entry.previous_parent_group = old_parent;
    return {};
}

Result<void, EntryMoveError> EntryEditGuard::move_to(GroupId destination) const
{
    TRY(db_->move_entry_unchecked(id_, destination));
    (**this).times.location_changed = Times::now(db_->clock());
    return {};
}

Result<void, GroupMoveError> Database::move_group_unchecked(GroupId group_id, GroupId destination)
{
    Group& group = *GroupMut(*this, group_id);
    if (!group.parent)
        return fail(GroupMoveError::move_root());
    if (!groups.contains(destination))
        return fail(GroupMoveError::destination_not_found(destination));
    if (inside_subtree(*this, group_id, destination))
        return fail(GroupMoveError::cycle());
    const GroupId old_parent = *group.parent;
    parent_group(*this, old_parent).groups.erase(group_id);
    groups.at(destination).groups.insert(group_id);
    group.parent = destination;
    group.previous_parent_group = old_parent;
    return {};
}

Result<void, GroupMoveError> GroupMut::move_to(GroupId destination) const
{
    TRY(db_->move_group_unchecked(id_, destination));
    const auto it = db_->groups.find(id_);
    if (it == db_->groups.end())
        panic("Group not found");
    it->second.times.location_changed = Times::now(db_->clock());
    return {};
}


void Database::remove_entry(EntryId id)
{
    unlink_entry(*this, id);
    clear_top_visible(*this, {id});
}

void Database::remove_entries(std::span<const EntryId> ids)
{
    EntryIdSet removed;
    for (const EntryId id : ids) {
        unlink_entry(*this, id);
        removed.insert(id);
    }
    clear_top_visible(*this, removed);
}

void EntryEditGuard::delete_entry() const
{
    record_deletion(*db_, id_.uuid);
    db_->remove_entry(id_);
}

Result<void, DeleteRootGroupError> GroupMut::delete_group() const
{
    if (!db_->groups.contains(id_))
        panic("Group not found");
    if (id_ == db_->root_group()->id)
        return fail(DeleteRootGroupError{});
    EntryIdSet removed;
    delete_tree(*db_, id_, removed);
    clear_top_visible(*db_, removed);
    return {};
}

void Database::remove_group_tree(GroupId id)
{
    if (id == root)
        panic("remove_group_tree cannot remove the root group");
    EntryIdSet removed;
    remove_tree(*this, id, removed);
    clear_top_visible(*this, removed);
}

}  // namespace kdbxmill
