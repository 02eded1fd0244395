#pragma once
// Handles on entry versions. A handle holds the database and the id (and version) and looks the
// entry up on every use, so it never dangles: once the entry is gone, its next use is a
// programming error ("Entry not found"). Never keep the reference a dereference yields.

#include <optional>
#include <string>
#include <string_view>

#include "db/types/attachment.hpp"
#include "db/types/entry.hpp"
#include "db/types/entry_version.hpp"
#include "db/types/icon.hpp"
#include "db/types/ids.hpp"
#include "db/types/tree_errors.hpp"
#include "util/result.hpp"

namespace kdbxmill {

class AttachmentRef;
class Database;
class EntryEditGuard;
class GroupRef;

// Shared read access to one version of one entry.
class EntryRef {
public:
    EntryRef(const Database& db, EntryId id, EntryVersion version = EntryVersion::current())
        : db_(&db), id_(id), version_(version)
    {
    }

    EntryId id() const { return id_; }
    EntryVersion version() const { return version_; }
    const Entry& operator*() const;
    const Entry* operator->() const { return &**this; }

    // The group named by this version's parent; it must exist.
    GroupRef parent() const;
    // The group the version was in before its last move, when that group still exists.
    std::optional<GroupRef> previous_parent_group() const;
    // The attachment this version holds under the name; the pool is not consulted.
    std::optional<AttachmentRef> attachment(std::string_view name) const;

private:
    const Database* db_;
    EntryId id_;
    EntryVersion version_;
};

// Write access to one version of one entry (exclusive access to the database while it is used).
class EntryMut {
public:
    EntryMut(Database& db, EntryId id, EntryVersion version = EntryVersion::current())
        : db_(&db), id_(id), version_(version)
    {
    }

    EntryId id() const { return id_; }
    EntryVersion version() const { return version_; }
    Entry& operator*() const;
    Entry* operator->() const { return &**this; }
    EntryRef as_ref() const { return EntryRef(*db_, id_, version_); }

    // Archives the current version at the front of the history (whatever version this handle
    // names) and returns a guard on the current version, which the caller then edits.
    EntryEditGuard push_history() const;

    // Stores the bytes as a new pooled attachment under the name in this version; what the name
    // held before is detached.
    void add_attachment(std::string name, AttachmentData data) const;
    // Removes the name from this version and releases its attachment; an unknown name is ignored.
    void remove_attachment(std::string_view name) const;
    // Removes every name of this version that maps to the id, then releases the id.
    void detach_attachment_id(AttachmentId id) const;

    // Takes this version out of its custom icon's users and leaves it without an icon.
    void release_custom_icon() const;
    // Points this version at a pooled custom icon; with an unknown id the version keeps no icon.
    Result<void, UnknownCustomIconIdError> set_custom_icon(CustomIconId id) const;

private:
    Database* db_;
    EntryId id_;
    EntryVersion version_;
};

// The current version of an entry whose previous state has just been archived into its history.
class EntryEditGuard {
public:
    EntryEditGuard(Database& db, EntryId id) : db_(&db), id_(id) {}

    EntryId id() const { return id_; }
    Entry& operator*() const;
    Entry* operator->() const { return &**this; }
    EntryMut as_mut() const { return EntryMut(*db_, id_); }

    // Moves the entry to the end of the destination group and stamps location_changed.
    Result<void, EntryMoveError> move_to(GroupId destination) const;
    // Final deletion: a deletion record with the present time, then the entry removed with every
    // version. The guard must not be used afterwards.
    void delete_entry() const;

private:
    Database* db_;
    EntryId id_;
};

}  // namespace kdbxmill
