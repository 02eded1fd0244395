/*
 * Creates, copies and reads entry versions. Since the copy constructor is deleted, copying goes
 * through clone_version, which duplicates one version member by member, and clone_deep, which adds
 * the history on top of it.
 */
#include "db/types/entry.hpp"

namespace kdbxmill {

Entry Entry::create(EntryId id, GroupId parent, Timestamp now)
{
    Entry entry;
    entry.id = id;
    entry.parent = parent;
    entry.times = Times::for_new_item(now);
    entry.history.emplace();
    return entry;
}

Entry Entry::clone_deep() const
{
    Entry copy = clone_version();
    // An absent history stays absent, because equality tells it from an empty list. History
    // versions carry no history, so the recursion stops one level down.
    if (history) {
        copy.history.emplace();
        copy.history->reserve(history->size());
        for (const Entry& version : *history)
            copy.history->push_back(version.clone_deep());
    }
    return copy;
}

Entry Entry::clone_version() const
{
    Entry copy;
    copy.id = id;
    copy.parent = parent;
    copy.fields.reserve(fields.size());
    // Names arrive in ascending order and room is reserved, so each emplace appends without
    // rebuilding the array.
    for (const auto& [name, value] : fields)
        copy.fields.emplace(name, value.clone());
    copy.attachments = attachments;
    copy.tags = tags;
    copy.times = times;
    copy.icon = icon;
    copy.foreground_color = foreground_color;
    copy.background_color = background_color;
    copy.override_url = override_url;
    copy.auto_type = auto_type;
    copy.quality_check = quality_check;
    copy.previous_parent_group = previous_parent_group;
    copy.custom_data = custom_data;
    return copy;
}

std::optional<std::string_view> Entry::get(std::string_view key) const
{
    const auto it = fields.find(key);
    if (it == fields.end())
        return std::nullopt;
    return it->second.text();
}

}  // namespace kdbxmill
