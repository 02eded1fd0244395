// The latest change of a group, by which the merge decides whether a deleted group comes back or
// stays deleted. Only one level below the group counts.

#include "db/merge/survival.hpp"

namespace kdbxmill {

namespace {

void take_later(OptionalTime& latest, const OptionalTime& candidate)
{
    if (candidate && (!latest || *latest < *candidate))
        latest = candidate;
}

}  // namespace

std::optional<Timestamp> GroupRef::latest_change() const
{
    const Group& group = **this;
    OptionalTime latest = item_time(group.times);
    for (const EntryId entry : group.entries)
        take_later(latest, item_time(EntryRef(*db_, entry)->times));
    for (const GroupId child : group.groups)
        take_later(latest, item_time(GroupRef(*db_, child)->times));
    return latest;
}

}  // namespace kdbxmill
