// Steps 5 and 6 of the merge: entries that only the source has are added, entries that only the
// destination has are removed when the source deleted them. The entries both sides have go to
// step 7 (entry_update.cpp).

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

#include "db/merge/entry_compare.hpp"
#include "db/merge/entry_update.hpp"
#include "db/merge/merge_state.hpp"
#include "db/merge/survival.hpp"
#include "util/panic.hpp"

namespace kdbxmill {

namespace {

struct EntrySplit {
    std::vector<EntryId> source_only;
    std::vector<EntryId> destination_only;
    std::vector<EntryId> common;
};

// The id sets of steps 5 to 7, taken once before any of them changes the destination.
EntrySplit split_entries(const MergeState& state)
{
    EntrySplit split;
    for (const auto& [id, entry] : state.source.entries)
        (state.destination.entries.contains(id) ? split.common : split.source_only).push_back(id);
    for (const auto& [id, entry] : state.destination.entries) {
        if (!state.source.entries.contains(id))
            split.destination_only.push_back(id);
    }
    return split;
}

// A copy of a source entry with every version's attachments turned into destination ids.
Entry copy_with_remapped_attachments(MergeState& state, const Entry& source)
{
    Entry copy = source.clone_deep();
    remap_attachments(copy, state.attachments, state.destination, state.source);
    if (copy.history) {
        for (Entry& version : *copy.history)
            remap_attachments(version, state.attachments, state.destination, state.source);
    }
    return copy;
}

// Whether the source's version is known to equal the destination's, with the same time and the
// same place, so that step 7 would end at its comparison. Most entries of two copies are such;
// for them no copy with history is made. False only means "not known": step 7 then decides.
bool known_unchanged(MergeState& state, const Entry& source)
{
    const Entry& destination = std::as_const(state.destination).entries.at(source.id);
    if (!source.times.last_modification || source.times.last_modification != destination.times.last_modification ||
        source.parent != destination.parent || source.attachments.size() != destination.attachments.size())
        return false;
    for (const auto& [name, source_id] : source.attachments) {
        const auto id = state.attachments.destination_id(state.destination, state.source, source_id);
        const auto it = destination.attachments.find(name);
        if (!id || it == destination.attachments.end() || it->second != *id)
            return false;
    }
    return !has_diverged_apart_from_location_and_attachments(destination, source);
}

void add_source_only_entry(MergeState& state, EntryId id)
{
    const Entry& source = state.source.entries.at(id);
    if (const OptionalTime* record = deletion_record(state.destination, id.uuid)) {
        if (!source_item_returns(item_time(source.times), *record))
            return;
    }
    const std::optional<GroupMut> parent = state.destination.group_mut(source.parent);
    if (!parent) {
        state.warn("Cannot add entry {} because its parent group {} does not exist in the destination database.", id,
                   source.parent);
        return;
    }
    Entry copy = copy_with_remapped_attachments(state, source);
    auto created = parent->insert_entry_with_id(id);
    if (!created)
        panic("entry to be (re-)added should not exist yet");
    **created = std::move(copy);
    rebuild_attachment_users(state.destination, id, rekey_attachment_users(state.destination, id));
    state.log(MergeEventTarget::entry(id), MergeEventKind::Created);
}

// Step 6, all removals at once so that the groups are visited once for all of them.
void remove_entries_deleted_in_source(MergeState& state, const std::vector<EntryId>& destination_only)
{
    std::vector<std::pair<EntryId, OptionalTime>> deleted;
    std::vector<AttachmentId> held;
    for (const EntryId id : destination_only) {
        const OptionalTime* record = deletion_record(state.source, id.uuid);
        if (record == nullptr ||
            destination_item_stays(item_time(std::as_const(state.destination).entries.at(id).times), *record))
            continue;
        deleted.emplace_back(id, *record);
        std::ranges::copy(rekey_attachment_users(state.destination, id), std::back_inserter(held));
    }
    std::vector<EntryId> ids;
    for (const auto& [id, record] : deleted)
        ids.push_back(id);
    state.destination.remove_entries(ids);
    state.attachments.note_possible_release(state.destination, held);
    for (const auto& [id, record] : deleted) {
        state.destination.deleted_objects.insert_or_assign(id.uuid, record);
        state.log(MergeEventTarget::entry(id), MergeEventKind::Deleted);
    }
}

}  // namespace

void merge_entries(MergeState& state)
{
    const EntrySplit split = split_entries(state);
    for (const EntryId id : split.source_only)
        add_source_only_entry(state, id);
    remove_entries_deleted_in_source(state, split.destination_only);
    for (const EntryId id : split.common) {
        const Entry& source = state.source.entries.at(id);
        if (!known_unchanged(state, source))
            update_common_entry(state, id, copy_with_remapped_attachments(state, source));
    }
}

}  // namespace kdbxmill
