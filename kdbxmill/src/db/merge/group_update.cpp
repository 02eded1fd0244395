// Steps 9 and 10 of the merge: groups both sides have. A group whose source move is the later one
// is parked under the root first and placed only when every moving group is parked, so that two
// groups swapping places do not meet each other half-moved.

#include <vector>

#include "db/merge/entry_compare.hpp"
#include "db/merge/group_fields.hpp"
#include "db/merge/survival.hpp"
#include "db/merge/merge_state.hpp"

namespace kdbxmill {

namespace {

enum class MoveOutcome { Done, SkipUpdate };

Result<MoveOutcome, MergeError> move_group(MergeState& state, Group& destination, const Group& source)
{
    if (source.parent == destination.parent)
        return MoveOutcome::Done;
    const LaterMove later = later_move(destination.times, source.times);
    if (later == LaterMove::Unknown) {
        state.warn("Cannot determine which group {} move is more recent because one of the groups does not have a "
                   "location changed timestamp.",
                   destination.id);
        return MoveOutcome::Done;
    }
    if (later == LaterMove::Destination)
        return MoveOutcome::Done;
    if (!source.parent) {
        state.warn("Cannot move root group {}", destination.id);
        return MoveOutcome::SkipUpdate;
    }
    if (!state.destination.groups.contains(*source.parent)) {
        state.warn("Cannot move group {} to group {} because the group does not exist in the destination database.",
                   destination.id, *source.parent);
        return MoveOutcome::SkipUpdate;
    }
    state.parked_moves.emplace_back(destination.id, *source.parent);
    TRY_WITH(state.destination.move_group_unchecked(destination.id, state.destination.root), MergeError::group_move);
    destination.times.location_changed = source.times.location_changed;
    state.log(MergeEventTarget::group(destination.id), MergeEventKind::Moved);
    return MoveOutcome::Done;
}

// The destination keeps its id, parent, child sets, last_top_visible_entry,
// previous_parent_group and its other times.
void take_source_fields(Group& destination, const Group& source)
{
    copy_group_content(destination, source);
    destination.times.last_modification = source.times.last_modification;
    destination.times.expiry = source.times.expiry;
    destination.times.expires = source.times.expires;
}

// For groups the destination's time is read first (for entries the source's is).
void update_group(MergeState& state, Group& destination, const Group& source)
{
    // Stands in for the decision only, never written.
    Timestamp td = Times::now(state.destination.clock());
    if (destination.times.last_modification)
        td = *destination.times.last_modification;
    else
        state.warn("Destination group {} did not have a last modification timestamp", destination.id);
    Timestamp ts = Timestamp::unix_epoch();
    if (source.times.last_modification)
        ts = *source.times.last_modification;
    else
        state.warn("Source group {} did not have a last modification timestamp", source.id);

    if (td < ts) {
        take_source_fields(destination, source);
        state.log(MergeEventTarget::group(destination.id), MergeEventKind::Updated);
    } else if (td == ts && groups_diverged(destination, source)) {
        state.warn("Group {} was changed on both sides at the same time {}; kept the destination's version.",
                   destination.id, merge_time_text(td));
    }
}

std::vector<GroupId> common_group_ids(const MergeState& state)
{
    std::vector<GroupId> ids;
    for (const auto& [id, group] : state.destination.groups) {
        if (state.source.groups.contains(id))
            ids.push_back(id);
    }
    return ids;
}

}  // namespace

Result<void, MergeError> merge_common_groups(MergeState& state)
{
    for (const GroupId id : common_group_ids(state)) {
        Group& destination = state.destination.groups.at(id);
        const Group& source = state.source.groups.at(id);
        if (TRY(move_group(state, destination, source)) == MoveOutcome::Done)
            update_group(state, destination, source);
    }
    for (const auto& [group, target] : state.parked_moves)
        TRY_WITH(state.destination.move_group_unchecked(group, target), MergeError::group_move);
    return {};
}

}  // namespace kdbxmill
