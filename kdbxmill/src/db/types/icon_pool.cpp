// The custom-icon pool's user sets. Icons never leave the pool here, even without users.

#include "db/types/database.hpp"

namespace kdbxmill {

void EntryMut::release_custom_icon() const
{
    Entry& version = **this;
    // Without an icon, or with a built-in one, there is no user set to update; a custom id absent
    // from the pool is simply dropped.
    if (const auto id = custom_icon_of(version.icon)) {
        if (const auto it = db_->custom_icons.find(*id); it != db_->custom_icons.end())
            it->second.entry_users.erase({id_, version_});
    }
    version.icon.reset();
}

Result<void, UnknownCustomIconIdError> EntryMut::set_custom_icon(CustomIconId id) const
{
    // Must precede the insertion: when the same icon is set again, a later release would erase the
    // user just added. An unknown id therefore leaves the version without an icon.
    release_custom_icon();
    const auto it = db_->custom_icons.find(id);
    if (it == db_->custom_icons.end())
        return fail(UnknownCustomIconIdError{id});
    attachment_users_insert(it->second.entry_users, {id_, version_});
    (**this).icon = IconId::custom(id);
    return {};
}

void GroupMut::release_custom_icon() const
{
    Group& group = **this;
    if (const auto id = custom_icon_of(group.icon)) {
        if (const auto it = db_->custom_icons.find(*id); it != db_->custom_icons.end())
            it->second.group_users.erase(id_);
    }
    group.icon.reset();
}

void GroupMut::set_icon(std::uint64_t number) const
{
    // The release finds the pool icon through the group's icon field, so overwriting that first
    // would strand this group in group_users.
    release_custom_icon();
    (**this).icon = IconId::built_in(number);
}

}  // namespace kdbxmill
