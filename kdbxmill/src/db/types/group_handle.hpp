#pragma once
// Handles on groups: the database and the group id, looked up again on every use.

#include <cstdint>
#include <optional>

#include "db/types/group.hpp"
#include "db/types/ids.hpp"
#include "db/types/tree_errors.hpp"
#include "util/result.hpp"
#include "util/timestamp.hpp"

namespace kdbxmill {

class Database;
class EntryMut;

// Shared read access to one group ("GroupRef points to a non-existing group" once it is gone).
class GroupRef {
public:
    GroupRef(const Database& db, GroupId id) : db_(&db), id_(id) {}

    GroupId id() const { return id_; }
    const Group& operator*() const;
    const Group* operator->() const { return &**this; }

    // None for the root; the parent itself is checked only when the new handle is used.
    std::optional<GroupRef> parent() const;
    // The latest present item time (last_modification, else location_changed) among the group
    // itself, its entries and its child groups; one level only. Defined with the merge.
    std::optional<Timestamp> latest_change() const;

private:
    const Database* db_;
    GroupId id_;
};

// Write access to one group ("GroupMut points to a non-existing group" once it is gone).
class GroupMut {
public:
    GroupMut(Database& db, GroupId id) : db_(&db), id_(id) {}

    GroupId id() const { return id_; }
    Group& operator*() const;
    Group* operator->() const { return &**this; }
    GroupRef as_ref() const { return GroupRef(*db_, id_); }

    // A new entry or child group with a fresh random id, appended to this group's child set.
    EntryMut add_entry() const;
    GroupMut add_group() const;
    // The same with a given id; the id spaces of entries and groups are separate.
    Result<EntryMut, DuplicateEntryIdError> insert_entry_with_id(EntryId id) const;
    Result<GroupMut, DuplicateGroupIdError> insert_group_with_id(GroupId id) const;

    // Moves this group to the end of the destination's child groups and stamps location_changed.
    Result<void, GroupMoveError> move_to(GroupId destination) const;
    // Final deletion of the group and everything below it, each with a deletion record; the
    // custom icons they showed are released. The handle must not be used afterwards.
    Result<void, DeleteRootGroupError> delete_group() const;

    // Takes the group out of its custom icon's users and leaves it without an icon.
    void release_custom_icon() const;
    // Releases the custom icon, then shows the built-in icon (the number is not range-checked).
    void set_icon(std::uint64_t number) const;

private:
    Database* db_;
    GroupId id_;
};

}  // namespace kdbxmill
