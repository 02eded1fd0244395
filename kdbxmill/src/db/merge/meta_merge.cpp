// Step 11 of the merge. Six rows of Meta, each governed by its own "changed" time, then the Meta
// custom data item by item. The other Meta fields keep the destination's values.

#include "db/merge/meta_merge.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "db/merge/merge_state.hpp"
#include "db/merge/survival.hpp"

namespace kdbxmill {

namespace {

// The source's governing time wins when present and the destination's is absent or earlier.
bool source_time_wins(const OptionalTime& source, const OptionalTime& destination)
{
    // The comparison is strict, so equal times keep the destination: 10:00 against 10:00 changes
    // nothing, 10:01 in the source wins.
    return source && (!destination || *destination < *source);
}

// One of the rows whose value is taken from the source as it is. Returns whether the row's time
// was taken over.
template <class T>
bool merge_plain_row(std::optional<T>& dest_value, OptionalTime& dest_time, const std::optional<T>& source_value,
                     const OptionalTime& source_time, MetadataField field, std::vector<MetadataField>& changed)
{
    if (!source_time_wins(source_time, dest_time))
        return false;
    // An absent source value counts as a value here: with the later time it clears the
    // destination's.
    if (dest_value != source_value) {
        dest_value = source_value;
        changed.push_back(std::move(field));
    }
    // Taken over even when the values were equal and no event is due, so merging the same source
    // again finds equal times and stops at the first test.
    dest_time = source_time;
    return true;
}

void merge_group_rows(Meta& dest, const Meta& source, const GroupMap& groups, std::vector<MetadataField>& changed)
{
    if (source_time_wins(source.recycle_bin_changed, dest.recycle_bin_changed)) {
        // The result may be the destination's own group, when the source's bin is not among its
        // groups; then only a differing enabled flag makes a change.
        const auto bin = choose_existing_group(source.recycle_bin_uuid, dest.recycle_bin_uuid, groups);
        if (bin != dest.recycle_bin_uuid || source.recycle_bin_enabled != dest.recycle_bin_enabled) {
            dest.recycle_bin_uuid = bin;
            dest.recycle_bin_enabled = source.recycle_bin_enabled;
            changed.push_back(MetadataField::recycle_bin());
        }
        dest.recycle_bin_changed = source.recycle_bin_changed;
    }
    if (source_time_wins(source.entry_templates_group_changed, dest.entry_templates_group_changed)) {
        const auto templates = choose_existing_group(source.entry_templates_group, dest.entry_templates_group, groups);
        if (templates != dest.entry_templates_group) {
            dest.entry_templates_group = templates;
            changed.push_back(MetadataField::templates_group());
        }
        dest.entry_templates_group_changed = source.entry_templates_group_changed;
    }
}

// Whether the source item replaces the destination's; both lacking a time, the settings time
// decides.
bool source_item_wins(const CustomDataItem& dest, const CustomDataItem& source, bool settings_from_source)
{
    // Equal items are left alone so that no Updated event is logged for them.
    if (dest == source)
        return false;
    const OptionalTime& d = dest.last_modification;
    const OptionalTime& s = source.last_modification;
    if (d && s)
        return *d < *s;
    // Exactly one side has a time here, and that side wins: a dated source item replaces an
    // undated one, never the reverse.
    if (d || s)
        return s.has_value();
    return settings_from_source;
}

void merge_custom_data(CustomData& dest, const CustomData& source, bool settings_from_source,
                       std::vector<MetadataField>& changed)
{
    // Sorted by key so that the order of the logged events does not depend on the map's iteration
    // order. The pointers stay valid because the source is not modified.
    std::vector<const std::string*> keys;
    keys.reserve(source.size());
    for (const auto& [key, item] : source)
        keys.push_back(&key);
    std::ranges::sort(keys, [](const std::string* a, const std::string* b) { return *a < *b; });
    for (const std::string* key : keys) {
        const CustomDataItem& item = source.at(*key);
        const auto it = dest.find(*key);
        // A key only the source has is added whatever its time; keys only the destination has are
        // never visited and stay.
        if (it == dest.end())
            dest.emplace(*key, item);
        else if (source_item_wins(it->second, item, settings_from_source))
            it->second = item;
        else
            continue;
        changed.push_back(MetadataField::custom_data(*key));
    }
}

}  // namespace

std::optional<GroupId> choose_existing_group(std::optional<GroupId> source_value,
                                             std::optional<GroupId> destination_value, const GroupMap& destination_groups)
{
    // An absent source value fails this test too, so a destination value naming an existing group
    // outlives a cleared source value.
    if (source_value && destination_groups.contains(*source_value))
        return source_value;
    if (destination_value && destination_groups.contains(*destination_value))
        return destination_value;
    return source_value;
}

void merge_metadata(MergeState& state)
{
    Meta& dest = state.destination.meta;
    const Meta& source = state.source.meta;
    std::vector<MetadataField> changed;
    // This row's result also decides between custom data items without times. It has to be kept,
    // because the call overwrites dest.settings_changed and the comparison could not be repeated
    // afterwards.
    const bool settings_from_source = merge_plain_row(dest.color, dest.settings_changed, source.color,
                                                      source.settings_changed, MetadataField::colour(), changed);
    merge_plain_row(dest.database_name, dest.database_name_changed, source.database_name,
                    source.database_name_changed, MetadataField::name(), changed);
    merge_plain_row(dest.database_description, dest.database_description_changed, source.database_description,
                    source.database_description_changed, MetadataField::description(), changed);
    merge_plain_row(dest.default_username, dest.default_username_changed, source.default_username,
                    source.default_username_changed, MetadataField::default_username(), changed);
    // Looks at the destination's groups as the earlier steps left them, so a group created by this
    // merge counts as existing and a removed one does not.
    merge_group_rows(dest, source, state.destination.groups, changed);
    merge_custom_data(dest.custom_data, source.custom_data, settings_from_source, changed);
    for (MetadataField& field : changed)
        state.log(MergeEventTarget::metadata(std::move(field)), MergeEventKind::Updated);
}

}  // namespace kdbxmill
