// Step 8 of the merge: attachments the merge added that no version uses are dropped, then the
// groups marked in step 4 are removed with everything below them.
//
// A group the source deleted may still hold, in the destination, groups and entries that the
// source keeps elsewhere (moved out before the deletion, while the destination's move did not
// win). The source's deletion never meant those, so they are taken out of the doomed tree first:
// to their source parent when the destination has it outside the doomed trees, else to the root.

#include <algorithm>
#include <unordered_set>
#include <vector>

#include "db/merge/merge_state.hpp"
#include "util/panic.hpp"

namespace kdbxmill {

namespace {

struct Survivors {
    std::vector<GroupId> groups;   // topmost ones only: their subtrees go with them
    std::vector<EntryId> entries;  // outside those groups
};

// Whether the group is a marked group or lies below one.
bool doomed(const Database& db, const std::unordered_set<GroupId>& marked, GroupId id)
{
    std::optional<GroupId> at = id;
    while (at) {
        if (marked.contains(*at))
            return true;
        at = GroupRef(db, *at)->parent;
    }
    return false;
}

Survivors survivors_below(const MergeState& state, GroupId top)
{
    Survivors found;
    std::vector<GroupId> pending{top};
    while (!pending.empty()) {
        const Group& group = GroupRef(state.destination, pending.back()).operator*();
        pending.pop_back();
        for (const EntryId entry : group.entries) {
            if (state.source.entries.contains(entry))
                found.entries.push_back(entry);
        }
        for (const GroupId child : group.groups)
            (state.source.groups.contains(child) ? found.groups : pending).push_back(child);
    }
    return found;
}

// The source's parent when the destination has it outside the doomed trees.
std::optional<GroupId> safe_source_parent(const MergeState& state, const std::unordered_set<GroupId>& marked,
                                          std::optional<GroupId> source_parent)
{
    if (!source_parent || !state.destination.groups.contains(*source_parent))
        return std::nullopt;
    if (doomed(state.destination, marked, *source_parent))
        return std::nullopt;
    return source_parent;
}

// Every survivor group is parked under the root before any is placed, so that a placement sees
// the final doomed trees; a placement that would close a cycle leaves the group at the root.
void rescue_groups(MergeState& state, const std::unordered_set<GroupId>& marked, const std::vector<GroupId>& groups)
{
    Database& db = state.destination;
    for (const GroupId id : groups) {
        if (!db.move_group_unchecked(id, db.root))
            panic("a group below a removed group can be moved to the root");
        state.log(MergeEventTarget::group(id), MergeEventKind::Moved);
    }
    for (const GroupId id : groups) {
        const Group& source = state.source.groups.at(id);
        const auto target = safe_source_parent(state, marked, source.parent);
        if (!target || (*target != db.root && !db.move_group_unchecked(id, *target)))
            continue;
        if (source.times.location_changed)
            db.groups.at(id).times.location_changed = source.times.location_changed;
    }
}

void rescue_entries(MergeState& state, const std::unordered_set<GroupId>& marked, const std::vector<EntryId>& entries)
{
    Database& db = state.destination;
    for (const EntryId id : entries) {
        const Entry& source = state.source.entries.at(id);
        const auto target = safe_source_parent(state, marked, source.parent);
        if (!db.move_entry_unchecked(id, target.value_or(db.root)))
            panic("a rescued entry's new group exists");
        if (target && source.times.location_changed)
            db.entries.at(id).times.location_changed = source.times.location_changed;
        state.log(MergeEventTarget::entry(id), MergeEventKind::Moved);
    }
}

}  // namespace

void remove_marked_groups(MergeState& state)
{
    state.attachments.drop_unused_new_attachments(state.destination);
    const std::unordered_set<GroupId> marked(state.groups_to_remove.begin(), state.groups_to_remove.end());
    for (auto it = state.groups_to_remove.rbegin(); it != state.groups_to_remove.rend(); ++it) {
        if (!state.destination.groups.contains(*it))
            continue;
        const Survivors survivors = survivors_below(state, *it);
        rescue_groups(state, marked, survivors.groups);
        rescue_entries(state, marked, survivors.entries);
        state.destination.remove_group_tree(*it);
    }
}

}  // namespace kdbxmill
