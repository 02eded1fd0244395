/*
 * Applies an edit record to an entry, either a fresh one in a group or an existing one. Both entry
 * points look up their target, prepare it and hand over to apply_entry_edit, which writes the
 * present parts in a fixed order. That order matters: later steps overwrite earlier ones, and the
 * one-time code is checked before the first write. A bad expiry is found midway, with earlier
 * parts already written, so callers depend on the change protocol to restore the database.
 */
#include "vault/edit/entry_edit.hpp"

#include <string_view>

#include <fmt/format.h>

#include "vault/view/entry_fields.hpp"
#include "vault/otp/otp_field.hpp"

namespace tarnwick::vault {

namespace {

using kdbxmill::EntryMut;
namespace field = kdbxmill::standard_field;

constexpr std::string_view extra_url_prefix = "KP2A_URL";

// Tests for presence, not content: an empty string is written, and an absent one leaves the field
// alone.
void set_plain_if(const EntryMut& entry, std::string_view name, const std::optional<std::string>& text)
{
    if (text)
        entry_set_plain(entry, name, *text);
}

void apply_standard_fields(const EntryMut& entry, const EntryEdit& edit)
{
    set_plain_if(entry, field::title, edit.title);
    set_plain_if(entry, field::username, edit.username);
    if (edit.password)
        entry_set_protected(entry, field::password, edit.password->view());
    set_plain_if(entry, field::url, edit.url);
    set_plain_if(entry, field::notes, edit.notes);
}

// Every "KP2A_URL…" field goes; the non-empty texts come back numbered from 1 in their order.
void apply_extra_urls(const EntryMut& entry, const std::vector<std::string>& urls)
{
    // Clearing first means a shorter list leaves no old numbers behind, and an empty list removes
    // the extra URLs altogether.
    erase_if(entry->fields, [](const auto& item) { return item.first.starts_with(extra_url_prefix); });
    std::size_t number = 0;
    for (const std::string& url : urls) {
        // The number rises just for texts that are written: "a", "", "b" give KP2A_URL_1 = a and
        // KP2A_URL_2 = b, with no gap.
        if (!url.empty())
            entry_set_plain(entry, fmt::format("{}_{}", extra_url_prefix, ++number), url);
    }
}

void apply_custom_fields(const EntryMut& entry, const EntryEdit& edit)
{
    // Removals run before the sets, so a name in both lists ends up with its new value.
    for (const std::string& name : edit.remove_fields)
        entry_remove_field(entry, name);
    for (const FieldEdit& custom : edit.fields) {
        if (custom.is_protected)
            entry_set_protected(entry, custom.name, custom.value.view());
        else
            entry_set_plain(entry, custom.name, custom.value.view());
    }
}

// The label of an address made from a secret: the edit's title, else the entry's.
std::string_view otp_label(const EntryMut& entry, const EntryEdit& edit)
{
    // The new title is taken from the edit because it has not been written to the entry yet at
    // this point.
    if (edit.title)
        return *edit.title;
    return entry->get(field::title).value_or("");
}

}  // namespace

kdbxmill::Result<void, VaultError> apply_entry_edit(const EntryMut& entry, const EntryEdit& edit)
{
    std::optional<kdbxmill::SecretText> otp;
    if (edit.otp)
        otp = TRY(otp_field_value(edit.otp->view(), otp_label(entry, edit)));
    apply_standard_fields(entry, edit);
    // Three cases: a prepared value is stored protected, a present edit that yielded no value
    // removes the field, and an absent edit leaves it untouched.
    if (otp)
        entry_set_field(entry, otp_field_name, kdbxmill::Value::make_protected(std::move(*otp)));
    else if (edit.otp)
        entry_remove_field(entry, otp_field_name);
    if (edit.tags)
        entry->tags = *edit.tags;
    if (edit.extra_urls)
        apply_extra_urls(entry, *edit.extra_urls);
    if (edit.icon) {
        entry.release_custom_icon();
        entry->icon = kdbxmill::IconId::built_in(*edit.icon);
    }
    if (edit.expiry)
        TRY(apply_expiry(entry, *edit.expiry));
    // Runs last, so a custom field or removal that names a standard field or an extra URL
    // overrides what was written above.
    apply_custom_fields(entry, edit);
    return {};
}

kdbxmill::Result<std::string, VaultError> add_entry(kdbxmill::Database& db, kdbxmill::GroupId group,
                                                    const EntryEdit& edit, const system::Clock& clock)
{
    const std::optional<kdbxmill::GroupMut> parent = db.group_mut(group);
    if (!parent)
        return kdbxmill::fail(VaultError{VaultError::NotFound{}});
    const EntryMut entry = parent->add_entry();
    entry->times = kdbxmill::Times::for_new_item(kdbxmill::Times::now(clock));
    // Done before the edit, so that fields the edit leaves out still exist in the new entry.
    ensure_standard_fields(entry);
    TRY(apply_entry_edit(entry, edit));
    return entry.id().to_string();
}

kdbxmill::Result<void, VaultError> edit_entry(kdbxmill::Database& db, kdbxmill::EntryId id, const EntryEdit& edit,
                                              const system::Clock& clock)
{
    const std::optional<EntryMut> entry = db.entry_mut(id);
    if (!entry)
        return kdbxmill::fail(VaultError{VaultError::NotFound{}});
    entry->push_history();
    // Held instead of returned at once, so that the time below is stamped after a failed edit too.
    auto applied = apply_entry_edit(*entry, edit);
    (*entry)->times.last_modification = kdbxmill::Times::now(clock);
    return applied;
}

}  // namespace tarnwick::vault
