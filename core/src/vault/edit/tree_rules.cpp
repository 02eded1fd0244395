/*
 * Applies the tree's editing rules to entries and groups named by id. Deletion asks
 * removed_for_good whether to erase an item or move it to the bin, which is made on demand;
 * restoring uses the same bin test in reverse. Entries get a history version before they are moved
 * or erased, while groups get none here. Failures of the tree become VaultError values.
 */
#include "vault/edit/tree_rules.hpp"

#include <string>

#include "vault/edit/recycle_bin.hpp"

namespace tarnwick::vault {
namespace {

using kdbxmill::Database;
using kdbxmill::EntryId;
using kdbxmill::GroupId;

VaultError not_found()
{
    return VaultError{VaultError::NotFound{}};
}

VaultError message(std::string text)
{
    return VaultError{VaultError::Message{std::move(text)}};
}

// The group must exist, as its handle is used untested; delete_group looks it up first.
std::optional<GroupId> parent_of(const Database& db, GroupId group)
{
    const auto parent = db.group(group)->parent();
    return parent ? std::optional<GroupId>(parent->id()) : std::nullopt;
}

}  // namespace

bool removed_for_good(const Database& db, bool inside_bin)
{
    if (db.meta.recycle_bin_enabled == false)
        return true;
    // With the bin enabled but none recorded, the answer is false and the caller goes on to create
    // one.
    return db.meta.recycle_bin_uuid && inside_bin;
}

kdbxmill::Result<void, VaultError> delete_entry(Database& db, EntryId entry_id, const system::Clock& clock)
{
    const auto entry = db.entry(entry_id);
    if (!entry)
        return kdbxmill::fail(not_found());
    if (removed_for_good(db, at_or_under_recycle_bin(db, entry->parent().id()))) {
        db.entry_mut(entry_id)->push_history().delete_entry();
        return {};
    }
    const GroupId bin = ensure_recycle_bin(db, clock);
    // Looked up again by id, since ensure_recycle_bin may just have added a group to the database.
    const auto writable = db.entry_mut(entry_id);
    if (!writable)
        return kdbxmill::fail(not_found());
    if (!writable->push_history().move_to(bin))
        return kdbxmill::fail(not_found());
    return {};
}

kdbxmill::Result<void, VaultError> delete_group(Database& db, GroupId group_id, const system::Clock& clock)
{
    if (group_id == db.root)
        return kdbxmill::fail(message("the root group cannot be deleted"));
    // Taken before the deletion and tested on its own below: the walk starts at the parent, so a
    // bin under the root would count as outside and be moved into itself.
    const bool is_bin = db.meta.recycle_bin_uuid == group_id;
    const auto group = db.group_mut(group_id);
    if (!group)
        return kdbxmill::fail(not_found());
    if (is_bin || removed_for_good(db, at_or_under_recycle_bin(db, parent_of(db, group_id)))) {
        // A refused deletion returns here, before the Meta is touched, so the bin stays recorded.
        if (auto deleted = group->delete_group(); !deleted)
            return kdbxmill::fail(message(deleted.error().message()));
        if (is_bin) {
            db.meta.recycle_bin_uuid.reset();
            db.meta.recycle_bin_changed = kdbxmill::Times::now(db.clock());
        }
        return {};
    }
    const GroupId bin = ensure_recycle_bin(db, clock);
    if (auto moved = db.group_mut(group_id)->move_to(bin); !moved)
        return kdbxmill::fail(message(moved.error().message()));
    return {};
}

kdbxmill::Result<GroupId, VaultError> restore_entry(Database& db, EntryId entry_id)
{
    const auto entry = db.entry(entry_id);
    if (!entry)
        return kdbxmill::fail(not_found());
    if (!at_or_under_recycle_bin(db, entry->parent().id()))
        return kdbxmill::fail(message("the entry is not in the recycle bin"));
    GroupId destination = db.root;
    // A previous parent that is itself in the bin is passed over, because the entry would still
    // count as deleted there; the root is taken instead.
    if (const auto previous = entry->previous_parent_group(); previous && !at_or_under_recycle_bin(db, previous->id()))
        destination = previous->id();
    const auto writable = db.entry_mut(entry_id);
    if (!writable || !writable->push_history().move_to(destination))
        return kdbxmill::fail(not_found());
    return destination;
}

kdbxmill::Result<void, VaultError> move_entry(Database& db, EntryId entry_id, GroupId to)
{
    const auto entry = db.entry_mut(entry_id);
    // The destination first: a refused move leaves no history version behind.
    if (!entry || !db.group(to))
        return kdbxmill::fail(not_found());
    if (!entry->push_history().move_to(to))
        return kdbxmill::fail(not_found());
    return {};
}

kdbxmill::Result<void, VaultError> move_group(Database& db, GroupId group_id, GroupId to)
{
    const auto group = db.group_mut(group_id);
    if (!group)
        return kdbxmill::fail(not_found());
    auto moved = group->move_to(to);
    if (!moved) {
        // Only a missing destination is told apart as NotFound; other refusals keep the tree's own
        // wording.
        if (moved.error().kind == kdbxmill::GroupMoveError::Kind::DestinationNotFound)
            return kdbxmill::fail(not_found());
        return kdbxmill::fail(message(moved.error().message()));
    }
    return {};
}

kdbxmill::Result<GroupId, VaultError> create_group(Database& db, GroupId parent, const GroupEdit& edit)
{
    const auto group = db.group_mut(parent);
    if (!group)
        return kdbxmill::fail(not_found());
    const kdbxmill::GroupMut added = group->add_group();
    // Unlike update_group, no modification time is stamped after the edit.
    apply_group_edit(added, edit);
    return added.id();
}

kdbxmill::Result<void, VaultError> update_group(Database& db, GroupId group_id, const GroupEdit& edit)
{
    const auto group = db.group_mut(group_id);
    if (!group)
        return kdbxmill::fail(not_found());
    apply_group_edit(*group, edit);
    (*group)->times.last_modification = kdbxmill::Times::now(db.clock());
    return {};
}

}  // namespace tarnwick::vault
