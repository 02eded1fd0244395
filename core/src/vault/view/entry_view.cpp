/*
 * Turns one entry version into the record shown to the user. entry_view scans the fields once for
 * the title, the extra URLs and the one-time-password and passkey flags, then walks the field map
 * again for the field list. Names, texts and sizes are copied on the way, so the pointers and
 * views used in between must not outlive the call. The same code serves current and history
 * versions, which differ in how the group id is found.
 */
#include "vault/view/entry_view.hpp"

#include <algorithm>
#include <array>

#include "db/types/attachment_handle.hpp"
#include "db/types/group_handle.hpp"
#include "vault/view/field_names.hpp"
#include "vault/view/view_values.hpp"

namespace tarnwick::vault {
namespace {

using kdbxmill::Entry;
namespace standard_field = kdbxmill::standard_field;

// The order of this array is the order in which the standard fields are shown.
constexpr std::array<std::string_view, 5> standard_fields = {
    standard_field::title, standard_field::username, standard_field::password, standard_field::url,
    standard_field::notes,
};

FieldView field_view(std::string_view name, const kdbxmill::Value& value)
{
    // For a protected value only the name and the flag are filled in; value stays none, which
    // keeps it distinct from an empty plain text.
    FieldView view{std::string(name), std::nullopt, value.is_protected()};
    if (!value.is_protected())
        view.value = std::string(value.text());
    return view;
}

// The standard fields in their fixed order, then the custom ones ("otp" among them) by name.
std::vector<FieldView> field_views(const Entry& entry)
{
    std::vector<FieldView> views;
    views.reserve(entry.fields.size());
    // A standard field the entry lacks is left out, not shown as empty.
    for (const std::string_view name : standard_fields)
        if (const auto found = entry.fields.find(name); found != entry.fields.end())
            views.push_back(field_view(name, found->second));
    // Pointers into the field map are sorted instead of copies of the values, so no protected text
    // is duplicated. They stay valid because the map is not changed here.
    std::vector<const std::pair<const std::string, kdbxmill::Value>*> custom;
    // "otp" is reserved but still listed, showing its text only if stored unprotected. Passkey and
    // "KP2A_URL" names are kept out of this list.
    for (const auto& field : entry.fields)
        if (!is_reserved_field(field.first) || field.first == otp_field)
            custom.push_back(&field);
    std::ranges::sort(custom, {}, [](const auto* field) -> const std::string& { return field->first; });
    for (const auto* field : custom)
        views.push_back(field_view(field->first, field->second));
    return views;
}

std::vector<AttachmentView> attachment_views(const kdbxmill::EntryRef& entry)
{
    std::vector<AttachmentView> views;
    views.reserve(entry->attachments.size());
    for (const auto& [name, id] : entry->attachments) {
        // The entry maps a name to an id only; the size comes from the pooled attachment's bytes.
        const auto& attachment = **entry.attachment(name);
        views.push_back({id, name, attachment.data.bytes().size()});
    }
    std::ranges::stable_sort(views, {}, &AttachmentView::name);
    return views;
}

TimesView times_view(const kdbxmill::Times& times)
{
    // The expiry is passed on even when the expires flag is off, so a reader has to look at both.
    return {time_text(times.creation), time_text(times.last_modification), time_text(times.last_access),
            time_text(times.expiry), times.expires.value_or(false)};
}

std::optional<PasskeyView> passkey_view(const Entry& entry, const FieldScan& scan)
{
    if (!scan.has_passkey)
        return std::nullopt;
    // The "KPXC" name wins when both are present; the "KPEX" one is read only when the first is
    // missing. A passkey without user name or relying party still gets a view, with empty strings.
    const auto username = entry.get("KPXC_PASSKEY_USERNAME").or_else([&] { return entry.get("KPEX_PASSKEY_USERNAME"); });
    return PasskeyView{std::string(entry.get("KPEX_PASSKEY_RELYING_PARTY").value_or("")),
                       std::string(username.value_or(""))};
}

// A history version keeps the group it had when it was archived, which may since have been
// deleted for good: its view shows that recorded id. A current version's parent must exist.
std::string group_id_text(const kdbxmill::EntryRef& entry)
{
    if (entry.version().is_current())
        return entry.parent().id().to_string();
    return entry->parent.to_string();
}

}  // namespace

EntryView entry_view(const kdbxmill::EntryRef& entry)
{
    const Entry& version = *entry;
    // The scan points into the version's values, so it is used only while the entry is in reach.
    const FieldScan scan = scan_fields(version);
    return EntryView{
        .id = version.id.to_string(),
        .group_id = group_id_text(entry),
        .title = value_text(scan.title).value_or(""),
        .icon = built_in_icon(version.icon),
        .fields = field_views(version),
        .tags = version.tags,
        .extra_urls = {scan.extra_urls.begin(), scan.extra_urls.end()},
        .attachments = attachment_views(entry),
        .times = times_view(version.times),
        .history_count = version.history ? version.history->size() : 0,
        .has_totp = scan.has_otp,
        .passkey = passkey_view(version, scan),
    };
}

// The order is decided by the modification time text already in the views, so the entry itself is
// not needed.
void sort_history(std::vector<EntryView>& history)
{
    sort_newest_first(history, [](const EntryView& view) -> const std::optional<std::string>& {
        return view.times.last_modification;
    });
}

}  // namespace tarnwick::vault
