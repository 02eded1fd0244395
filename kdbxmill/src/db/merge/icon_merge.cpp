// Step 1 of the merge, before any group or entry is touched: the custom-icon pools. And the user
// sets of the destination's icons, derived again once the tree steps are done.

#include <utility>
#include <vector>

#include "db/merge/merge_state.hpp"
#include "db/merge/survival.hpp"

namespace kdbxmill {

namespace {

// A snapshot of the ids, so that the callers can insert into and erase from the pool without
// disturbing a running iteration.
std::vector<CustomIconId> pool_ids(const CustomIconPool& pool)
{
    std::vector<CustomIconId> ids;
    ids.reserve(pool.size());
    for (const auto& [id, icon] : pool)
        ids.push_back(id);
    return ids;
}

// Without a deletion record in the destination the icon is simply new and is added. With one, it
// is added only if its modification time lets it return; otherwise nothing is changed or logged.
void add_source_only_icon(MergeState& state, const CustomIcon& icon)
{
    if (const OptionalTime* record = deletion_record(state.destination, icon.id.uuid)) {
        if (!source_item_returns(icon.last_modification, *record))
            return;
    }
    state.destination.custom_icons.insert_or_assign(icon.id, icon);
    state.log(MergeEventTarget::custom_icon(icon.id), MergeEventKind::Created);
}

// Entries and groups that name a deleted icon keep that reference.
void delete_destination_only_icon(MergeState& state, CustomIconId id)
{
    // No record in the source means that the source never deleted the icon, so it stays as the
    // destination's own addition.
    const OptionalTime* record = deletion_record(state.source, id.uuid);
    if (record == nullptr)
        return;
    if (destination_item_stays(std::as_const(state.destination).custom_icons.at(id).last_modification, *record))
        return;
    // The record belongs to the source, so erasing the icon does not affect it. Copying it makes
    // the destination remember the deletion as well.
    state.destination.custom_icons.erase(id);
    state.destination.deleted_objects.insert_or_assign(id.uuid, *record);
    state.log(MergeEventTarget::custom_icon(id), MergeEventKind::Deleted);
}

// Unlike entries, an undated icon counts as the epoch on both sides. An undated destination
// therefore loses to a source at 50, since 0 < 50, while two undated icons tie and can only cause
// a warning.
void merge_common_icon(MergeState& state, CustomIcon& destination, const CustomIcon& source)
{
    Timestamp td = Timestamp::unix_epoch();
    if (destination.last_modification)
        td = *destination.last_modification;
    else
        state.warn("Destination custom icon {} did not have a last modification timestamp", destination.id);
    Timestamp ts = Timestamp::unix_epoch();
    if (source.last_modification)
        ts = *source.last_modification;
    else
        state.warn("Source custom icon {} did not have a last modification timestamp", source.id);

    if (td < ts) {
        // Replaces the whole record, including the source's user sets, which are wrong for this
        // database until refresh_custom_icon_users runs.
        destination = source;
        state.log(MergeEventTarget::custom_icon(source.id), MergeEventKind::Updated);
    } else if (td == ts && !(destination == source)) {
        state.warn("Custom icons with UUID {} have the same modification time but have diverged.", source.id);
    }
}

// Calls insert only for a custom icon that the pool holds. A reference to a deleted icon is
// skipped, as such references are left in place.
void add_icon_user(CustomIconPool& pool, const std::optional<IconId>& icon, auto&& insert)
{
    if (const auto id = custom_icon_of(icon)) {
        if (const auto it = pool.find(*id); it != pool.end())
            insert(it->second);
    }
}

}  // namespace

// Both id lists are taken before the first change. The last loop thus passes over icons that the
// first one added, and it cannot look up an erased icon, because the second loop erases only ids
// that the source lacks.
void merge_custom_icons(MergeState& state)
{
    CustomIconPool& destination = state.destination.custom_icons;
    const CustomIconPool& source = state.source.custom_icons;
    const std::vector<CustomIconId> destination_ids = pool_ids(destination);
    const std::vector<CustomIconId> source_ids = pool_ids(source);

    for (const CustomIconId id : source_ids) {
        if (!destination.contains(id))
            add_source_only_icon(state, source.at(id));
    }
    for (const CustomIconId id : destination_ids) {
        if (!source.contains(id))
            delete_destination_only_icon(state, id);
    }
    for (const CustomIconId id : destination_ids) {
        if (const auto it = source.find(id); it != source.end())
            merge_common_icon(state, destination.at(id), it->second);
    }
}

// Icon records copied from the source carry the source's users, and copied entries and groups
// were never registered; deriving the sets from the destination's own tree makes them name
// exactly the versions and groups that show each icon.
void refresh_custom_icon_users(Database& db)
{
    if (db.custom_icons.empty())
        return;
    // All sets are emptied before the first user is added, since one icon can gain users from many
    // groups and entries.
    db.custom_icons.each_mut([](const CustomIconId&, CustomIcon& icon) {
        icon.entry_users.clear();
        icon.group_users.clear();
    });
    for (const auto& [id, group] : db.groups)
        add_icon_user(db.custom_icons, group.icon, [&](CustomIcon& icon) { icon.group_users.insert(id); });
    for (const auto& [id, entry] : db.entries) {
        add_icon_user(db.custom_icons, entry.icon,
                      [&](CustomIcon& icon) { attachment_users_insert(icon.entry_users, {id, EntryVersion::current()}); });
        if (!entry.history)
            continue;
        // A history user is recorded by its position in the list, so this has to run after the
        // entry steps, which insert versions and shift those positions. Reordering a history later
        // would make the sets stale.
        for (std::size_t i = 0; i < entry.history->size(); ++i) {
            add_icon_user(db.custom_icons, (*entry.history)[i].icon, [&](CustomIcon& icon) {
                attachment_users_insert(icon.entry_users, {id, EntryVersion::history(i)});
            });
        }
    }
}

}  // namespace kdbxmill
