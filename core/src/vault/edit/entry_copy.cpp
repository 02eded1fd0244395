/*
 * Duplicates an entry within its own group. The work has two phases: everything to be taken over
 * is first gathered into a CopiedParts record, then a new entry is added and filled from that
 * record. The phases must not be mixed, since adding an entry can move the source in storage.
 * Nothing here reads the source's history, and passkey fields are filtered out while gathering.
 */
#include "vault/edit/entry_copy.hpp"

#include <utility>
#include <vector>

#include <fmt/format.h>

#include "vault/view/entry_fields.hpp"
#include "vault/view/field_names.hpp"
#include "vault/edit/recycle_bin.hpp"

namespace tarnwick::vault {
namespace {

using kdbxmill::AttachmentData;
using kdbxmill::Entry;
using kdbxmill::EntryMut;

// Everything of the source that the copy takes over, read before the copy exists: adding an
// entry may move the source within the database's storage.
struct CopiedParts {
    std::string title;
    kdbxmill::FieldMap fields;
    std::optional<kdbxmill::AutoType> auto_type;
    std::vector<std::string> tags;
    kdbxmill::CustomData custom_data;
    std::optional<kdbxmill::Color> foreground_color;
    std::optional<kdbxmill::Color> background_color;
    std::optional<std::string> override_url;
    bool quality_check = true;
    std::optional<bool> expires;
    std::optional<kdbxmill::Timestamp> expiry;
    std::optional<kdbxmill::IconId> icon;
    std::vector<std::pair<std::string, AttachmentData>> attachments;
};

CopiedParts copied_parts(const kdbxmill::EntryRef& source)
{
    const Entry& entry = *source;
    CopiedParts parts;
    // "Mail" becomes "Mail - Copy"; an entry without a title becomes " - Copy".
    parts.title = fmt::format("{} - Copy", entry.get(kdbxmill::standard_field::title).value_or(""));
    // The source's title is gathered here too; duplicate_entry overwrites it with the new one
    // afterwards.
    for (const auto& [name, value] : entry.fields)
        if (!is_passkey_field(name))
            parts.fields.emplace(name, value.clone());
    parts.auto_type = entry.auto_type;
    parts.tags = entry.tags;
    parts.custom_data = entry.custom_data;
    parts.foreground_color = entry.foreground_color;
    parts.background_color = entry.background_color;
    parts.override_url = entry.override_url;
    parts.quality_check = entry.quality_check;
    parts.expires = entry.times.expires;
    parts.expiry = entry.times.expiry;
    parts.icon = entry.icon;
    // The names come from the entry's own attachment list, so the lookup is expected to succeed
    // and value() is used without a check.
    for (const auto& [name, id] : entry.attachments)
        parts.attachments.emplace_back(name, source.attachment(name).value()->data.clone());
    return parts;
}

// A custom icon goes through the handle, which can refuse an id, while a built-in one is assigned
// directly. Without an icon in the source, the copy keeps the one add_entry gave it.
void apply_icon(const EntryMut& copy, const std::optional<kdbxmill::IconId>& icon)
{
    if (!icon)
        return;
    if (const auto custom = icon->custom_id()) {
        // An id the pool lacks leaves the copy's icon as a new entry has it.
        if (!copy.set_custom_icon(*custom))
            return;
    } else {
        copy->icon = icon;
    }
}

}  // namespace

kdbxmill::Result<std::string, VaultError> duplicate_entry(kdbxmill::Database& db, kdbxmill::EntryId source,
                                                          const system::Clock& clock)
{
    const auto entry = db.entry(source);
    // The parent group is tested along with the groups above it, so an entry deep inside the
    // recycle bin is refused as well.
    if (!entry || at_or_under_recycle_bin(db, entry->parent().id()))
        return kdbxmill::fail(VaultError{VaultError::NotFound{}});
    CopiedParts parts = copied_parts(*entry);
    // The last read through the source handle; from add_entry on, just the gathered parts and the
    // copy are used.
    const kdbxmill::GroupId group = entry->parent().id();
    const EntryMut copy = db.group_mut(group)->add_entry();
    // Replaces the whole times record, so it has to come before the expiry flag and instant are
    // carried over below.
    copy->times = kdbxmill::Times::for_new_item(kdbxmill::Times::now(clock));
    copy->fields = std::move(parts.fields);
    // Must follow the assignment of the fields, which would otherwise put the source's title back.
    entry_set_plain(copy, kdbxmill::standard_field::title, parts.title);
    copy->auto_type = std::move(parts.auto_type);
    copy->tags = std::move(parts.tags);
    copy->custom_data = std::move(parts.custom_data);
    copy->foreground_color = parts.foreground_color;
    copy->background_color = parts.background_color;
    copy->override_url = std::move(parts.override_url);
    copy->quality_check = parts.quality_check;
    copy->times.expires = parts.expires;
    copy->times.expiry = parts.expiry;
    apply_icon(copy, parts.icon);
    for (auto& [name, data] : parts.attachments)
        copy.add_attachment(std::move(name), std::move(data));
    return copy.id().to_string();
}

}  // namespace tarnwick::vault
