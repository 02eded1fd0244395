// Steps 2 to 4 of the merge: groups that only the source has are created (parents first), and
// groups that only the destination has are marked when the source deleted them.

#include <unordered_set>
#include <vector>

#include "db/merge/group_fields.hpp"
#include "db/merge/merge_state.hpp"
#include "db/merge/survival.hpp"
#include "util/panic.hpp"

namespace kdbxmill {

namespace {

const Group& source_group(const MergeState& state, GroupId id)
{
    const auto it = state.source.groups.find(id);
    if (it == state.source.groups.end())
        panic("source group exists");
    return it->second;
}

// Step 2: a source-only group qualifies unless the destination's deletion record outlives it.
std::unordered_set<GroupId> choose_groups_to_create(const MergeState& state)
{
    std::unordered_set<GroupId> chosen;
    for (const auto& [id, group] : state.source.groups) {
        if (state.destination.groups.contains(id))
            continue;
        if (const OptionalTime* record = deletion_record(state.destination, id.uuid)) {
            if (!source_item_returns(GroupRef(state.source, id).latest_change(), *record))
                continue;
        }
        chosen.insert(id);
    }
    return chosen;
}

// The child sets stay empty and fill as children are created and entries added.
void copy_created_group_fields(Group& created, const Group& source)
{
    copy_group_content(created, source);
    created.times = source.times;
    created.last_top_visible_entry = source.last_top_visible_entry;
}

void create_group(MergeState& state, GroupId parent, const Group& source)
{
    auto created = GroupMut(state.destination, parent).insert_group_with_id(source.id);
    if (!created)
        panic("group to be re-added should not exist yet");
    copy_created_group_fields(**created, source);
    state.log(MergeEventTarget::group(source.id), MergeEventKind::Created);
}

}  // namespace

// Step 3 creates a parent the destination lacks before its child, also a parent that step 2 did
// not choose; a group's Created event thus always follows its parent's.
void create_source_only_groups(MergeState& state)
{
    std::unordered_set<GroupId> to_create = choose_groups_to_create(state);
    std::vector<GroupId> stack;
    while (!to_create.empty()) {
        stack.push_back(*to_create.begin());
        to_create.erase(to_create.begin());
        while (!stack.empty()) {
            const Group& group = source_group(state, stack.back());
            if (!group.parent)
                panic("cannot re-add root");
            if (state.destination.groups.contains(*group.parent)) {
                create_group(state, *group.parent, group);
                stack.pop_back();
            } else {
                to_create.erase(*group.parent);
                stack.push_back(*group.parent);
            }
        }
    }
}

// Step 4. A marked group stays in the tree until step 8, so the entry steps still see it.
void mark_groups_deleted_in_source(MergeState& state)
{
    std::vector<std::pair<GroupId, OptionalTime>> deleted;
    for (const auto& [id, group] : state.destination.groups) {
        if (state.source.groups.contains(id))
            continue;
        const OptionalTime* record = deletion_record(state.source, id.uuid);
        if (record == nullptr)
            continue;
        if (!destination_item_stays(GroupRef(state.destination, id).latest_change(), *record))
            deleted.emplace_back(id, *record);
    }
    for (const auto& [id, record] : deleted) {
        state.groups_to_remove.push_back(id);
        state.destination.deleted_objects.insert_or_assign(id.uuid, record);
        state.log(MergeEventTarget::group(id), MergeEventKind::Deleted);
    }
}

}  // namespace kdbxmill
