// Step 12 of the merge, last: the deletion records, settled against the items that exist once
// everything else is merged. Of two times for one id the earlier is kept.

#include <algorithm>
#include <vector>

#include "db/merge/merge_state.hpp"

namespace kdbxmill {

namespace {

bool item_exists(const Database& db, const Uuid& id)
{
    return db.entries.contains(EntryId{id}) || db.groups.contains(GroupId{id}) ||
           db.custom_icons.contains(CustomIconId{id});
}

std::vector<Uuid> sorted_ids(const DeletedObjects& records)
{
    std::vector<Uuid> ids;
    ids.reserve(records.size());
    for (const auto& [id, time] : records)
        ids.push_back(id);
    std::ranges::sort(ids);
    return ids;
}

}  // namespace

void merge_deletion_records(MergeState& state)
{
    DeletedObjects& dest = state.destination.deleted_objects;
    for (const Uuid& id : sorted_ids(dest)) {
        if (!item_exists(state.destination, id))
            continue;
        dest.erase(id);
        state.log(MergeEventTarget::deletion_record(id), MergeEventKind::Deleted);
    }
    for (const Uuid& id : sorted_ids(state.source.deleted_objects)) {
        if (item_exists(state.destination, id))
            continue;
        const std::optional<Timestamp>& time = state.source.deleted_objects.at(id);
        const auto it = dest.find(id);
        if (it == dest.end()) {
            dest.emplace(id, time);
            state.log(MergeEventTarget::deletion_record(id), MergeEventKind::Created);
        } else if (time && (!it->second || *time < *it->second)) {
            it->second = time;
            state.log(MergeEventTarget::deletion_record(id), MergeEventKind::Updated);
        }
    }
}

}  // namespace kdbxmill
