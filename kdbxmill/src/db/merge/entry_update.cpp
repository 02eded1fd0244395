// Step 7 of the merge: an entry both sides have. The later location_changed decides the move, the
// later last_modification the content; the losing version is kept in the history.

#include "db/merge/entry_update.hpp"

#include <algorithm>

#include "db/merge/entry_compare.hpp"
#include "db/merge/survival.hpp"

namespace kdbxmill {

namespace {

// Settles only the place in the tree. On each early return the destination keeps both its parent
// and its location_changed, and the content update that follows runs regardless of the outcome
// here.
void move_entry(MergeState& state, Entry& destination, const Entry& copy)
{
    if (copy.parent == destination.parent)
        return;
    const LaterMove later = later_move(destination.times, copy.times);
    if (later == LaterMove::Unknown) {
        state.warn("Cannot determine which entry {} move is more recent because one of the entries does not have a "
                   "location changed timestamp.",
                   destination.id);
        return;
    }
    if (later == LaterMove::Destination)
        return;
    // The location time is taken over only once the move has succeeded. If it were set first, a
    // failed move would leave the entry in its old group with the time of a move that never
    // happened.
    if (!state.destination.move_entry_unchecked(destination.id, copy.parent)) {
        state.warn("Cannot move entry {} to group {} because the group does not exist in the destination database.",
                   destination.id, copy.parent);
        return;
    }
    state.log(MergeEventTarget::entry(destination.id), MergeEventKind::Moved);
    destination.times.location_changed = copy.times.location_changed;
}

// The caller must have checked that the entry has a history, since it is dereferenced here
// untested. The versions are cloned because merge_history consumes its lists, while the
// destination keeps its own history until the merged one is assigned.
std::vector<Entry> copy_history(const Entry& entry)
{
    std::vector<Entry> copy;
    copy.reserve(entry.history->size());
    for (const Entry& version : *entry.history)
        copy.push_back(version.clone_deep());
    return copy;
}

// The merged history of both sides, before the current versions are settled.
std::vector<Entry> merged_histories(MergeState& state, const Entry& destination, Entry& copy)
{
    std::vector<Entry> source_history;
    if (copy.history)
        source_history = std::move(*copy.history);
    else
        state.warn("Source entry {} had no history.", destination.id);
    // The copy may itself become a history version later, so it must not carry a history of its
    // own, not even the moved-from list.
    copy.history.reset();
    std::vector<Entry> destination_history;
    if (destination.history)
        destination_history = copy_history(destination);
    else
        state.warn("Destination entry {} had no history.", destination.id);
    return Entry::merge_history(std::move(destination_history), std::move(source_history), state.warnings);
}

// The source's version replaces the destination's, which is archived unless the history already
// holds it. The destination keeps its id, location and creation, access and usage times.
void take_source_version(MergeState& state, Entry& destination, Entry copy, std::vector<Entry>& history)
{
    // Archiving has to come before the assignments below, which overwrite the version being
    // archived. Only the front of the list, its newest version, is compared.
    if (history.empty() || Entry::has_diverged(destination, history.front()))
        history.insert(history.begin(), destination.clone_version());
    // With the source's time taken over, merging the same source again finds equal times instead
    // of a newer source. For example, 10 against 20 becomes 20 against 20.
    destination.times.last_modification = copy.times.last_modification;
    destination.times.expiry = copy.times.expiry;
    destination.times.expires = copy.times.expires;
    destination.fields = std::move(copy.fields);
    destination.auto_type = std::move(copy.auto_type);
    destination.tags = std::move(copy.tags);
    destination.custom_data = std::move(copy.custom_data);
    destination.icon = copy.icon;
    destination.foreground_color = copy.foreground_color;
    destination.background_color = copy.background_color;
    destination.override_url = std::move(copy.override_url);
    destination.quality_check = copy.quality_check;
    destination.attachments = std::move(copy.attachments);
    state.log(MergeEventTarget::entry(destination.id), MergeEventKind::Updated);
}

// The destination's version stays; the source's joins the history unless it is there already.
void keep_destination_version(MergeState& state, EntryId id, Entry copy, std::vector<Entry>& history)
{
    // Both the time and the content must match. A version that differs only in its location counts
    // as already present.
    const bool present = std::ranges::any_of(history, [&](const Entry& version) {
        return version.times.last_modification == copy.times.last_modification &&
               !has_diverged_ignoring_location(version, copy);
    });
    if (present)
        return;
    // merge_history can still drop the version as a duplicate. A copy without a modification time
    // fails the test above, is then stamped with the epoch and may equal an epoch version already
    // in the list. Comparing the sizes keeps that case from being logged as an update.
    const std::size_t before = history.size();
    std::vector<Entry> single;
    single.push_back(std::move(copy));
    history = Entry::merge_history(std::move(history), std::move(single), state.warnings);
    if (history.size() > before)
        state.log(MergeEventTarget::entry(id), MergeEventKind::Updated);
}

}  // namespace

void update_common_entry(MergeState& state, EntryId id, Entry copy)
{
    // Collected before anything changes, so that attachments used only by the old state of the
    // entry are still known when the users are rebuilt at the end.
    const std::vector<AttachmentId> held_before = rekey_attachment_users(state.destination, id);
    Entry& destination = state.destination.entries.at(id);
    // Comes before the early return for equal content, so an entry that was only moved in the
    // source still follows that move.
    move_entry(state, destination, copy);

    Timestamp ts = Timestamp::unix_epoch();
    if (copy.times.last_modification)
        ts = *copy.times.last_modification;
    else
        state.warn("Source entry {} did not have a last modification timestamp", id);
    // Stands in for the decision only, never written.
    Timestamp td = Times::now(state.destination.clock());
    if (destination.times.last_modification)
        td = *destination.times.last_modification;
    else
        state.warn("Destination entry {} did not have a last modification timestamp", id);

    // Equal times with equal content end the update here, without merging the histories. Equal
    // times with different content go on, and since td < ts is then false, the source's version is
    // offered to the history.
    if (ts == td) {
        if (!has_diverged_ignoring_location(destination, copy))
            return;
        state.warn("Entry {} was changed on both sides at the same time {}; kept the destination's version.", id,
                   merge_time_text(td));
    }
    std::vector<Entry> history = merged_histories(state, destination, copy);
    // Read before the copy is moved away below. By now move_entry has taken over the source's time
    // if its move won, so the source's value only fills a gap.
    const OptionalTime location =
        destination.times.location_changed ? destination.times.location_changed : copy.times.location_changed;
    if (td < ts)
        take_source_version(state, destination, std::move(copy), history);
    else
        keep_destination_version(state, id, std::move(copy), history);

    // Assigned even when the list is empty, so an entry that had no history has one from here on.
    destination.history = std::move(history);
    destination.times.location_changed = location;
    // Ids from before and after the update are joined, so one may appear twice. This must wait
    // until the merged history is in place, because archiving shifts the positions of the
    // versions.
    std::vector<AttachmentId> ids = held_before;
    std::ranges::copy(rekey_attachment_users(state.destination, id), std::back_inserter(ids));
    rebuild_attachment_users(state.destination, id, std::move(ids));
    state.attachments.note_possible_release(state.destination, held_before);
}

}  // namespace kdbxmill
