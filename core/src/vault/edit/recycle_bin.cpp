/*
 * Finds or creates the group that deleted items go to, and tells whether a group lies within it.
 * Both functions go by the id recorded in the Meta, not by the group's name.
 */
#include "vault/edit/recycle_bin.hpp"

namespace tarnwick::vault {

kdbxmill::GroupId ensure_recycle_bin(kdbxmill::Database& db, const system::Clock& clock)
{
    // A recorded id whose group no longer exists is passed over and replaced below by the new
    // group's id.
    if (const auto& recorded = db.meta.recycle_bin_uuid; recorded && db.groups.contains(*recorded))
        return *recorded;
    const kdbxmill::Timestamp now = kdbxmill::Times::now(clock);
    const kdbxmill::GroupMut bin = db.root_group_mut().add_group();
    bin->times = kdbxmill::Times::for_new_item(now);
    bin->name = recycle_bin_name;
    bin.set_icon(recycle_bin_icon);
    bin->enable_auto_type = false;
    bin->enable_searching = false;
    db.meta.recycle_bin_enabled = true;
    db.meta.recycle_bin_uuid = bin.id();
    db.meta.recycle_bin_changed = now;
    return bin.id();
}

bool at_or_under_recycle_bin(const kdbxmill::Database& db, std::optional<kdbxmill::GroupId> group)
{
    const auto bin = db.meta.recycle_bin_uuid;
    if (!bin)
        return false;
    // The walk starts at the group itself, so the bin counts as inside.
    while (group) {
        if (*group == *bin)
            return true;
        const auto ref = db.group(*group);
        if (!ref)
            return false;
        const auto parent = ref->parent();
        group = parent ? std::optional<kdbxmill::GroupId>(parent->id()) : std::nullopt;
    }
    return false;
}

}  // namespace tarnwick::vault
