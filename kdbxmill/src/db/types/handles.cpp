// Dereferencing and navigation of the handles: one map lookup per use, with the fixed texts of
// a handle whose item is gone.

#include "db/types/database.hpp"
#include "util/panic.hpp"

namespace kdbxmill {

namespace {

// The constness of the map carries through to the returned reference, so one lookup serves both
// the read-only and the writing handles.
template <class Map, class Key>
auto& find_or_panic(Map& map, const Key& id, const char* missing)
{
    const auto it = map.find(id);
    if (it == map.end())
        panic(missing);
    return it->second;
}

// The current version is the map's entry itself; an archived one is an element of its history,
// where index 0 is the newest because push_history inserts at the front. With two archived
// versions, indexes 0 and 1 resolve and 2 panics.
template <class DatabaseT>
auto& resolve_entry(DatabaseT& db, EntryId id, EntryVersion version)
{
    auto& entry = find_or_panic(db.entries, id, "Entry not found");
    if (version.is_current())
        return entry;
    // An absent history counts as an empty one, and testing it first keeps the size call from
    // dereferencing nothing.
    if (!entry.history || version.history_index() >= entry.history->size())
        panic("Entry history version not found");
    return (*entry.history)[version.history_index()];
}

}  // namespace

const Entry& EntryRef::operator*() const
{
    return resolve_entry(*db_, id_, version_);
}

GroupRef EntryRef::parent() const
{
    // Read from the version this handle names: a move rewrites only the current version's parent,
    // so an archived one may name another group.
    const GroupId parent = (**this).parent;
    if (!db_->groups.contains(parent))
        panic("Parent group not found");
    return GroupRef(*db_, parent);
}

std::optional<GroupRef> EntryRef::previous_parent_group() const
{
    const auto& previous = (**this).previous_parent_group;
    // Deleting a group does not clear the ids that remember it here, so a vanished group reads as
    // none instead of panicking.
    if (!previous || !db_->groups.contains(*previous))
        return std::nullopt;
    return GroupRef(*db_, *previous);
}

std::optional<AttachmentRef> EntryRef::attachment(std::string_view name) const
{
    const auto& map = (**this).attachments;
    const auto it = map.find(name);
    if (it == map.end())
        return std::nullopt;
    return AttachmentRef(*db_, it->second);
}

Entry& EntryMut::operator*() const
{
    return resolve_entry(*db_, id_, version_);
}

Entry& EntryEditGuard::operator*() const
{
    // Pinned to the current version, so edits made after push_history leave the archived copy
    // alone.
    return resolve_entry(*db_, id_, EntryVersion::current());
}

const Group& GroupRef::operator*() const
{
    return find_or_panic(db_->groups, id_, "GroupRef points to a non-existing group");
}

std::optional<GroupRef> GroupRef::parent() const
{
    const auto& parent = (**this).parent;
    if (!parent)
        return std::nullopt;
    return GroupRef(*db_, *parent);
}

Group& GroupMut::operator*() const
{
    return find_or_panic(db_->groups, id_, "GroupMut points to a non-existing group");
}

const Attachment& AttachmentRef::operator*() const
{
    return find_or_panic(db_->attachments, id_, "AttachmentRef points to non-existent attachment");
}

Attachment& AttachmentMut::operator*() const
{
    return find_or_panic(db_->attachments, id_, "AttachmentMut points to non-existent attachment");
}

}  // namespace kdbxmill
