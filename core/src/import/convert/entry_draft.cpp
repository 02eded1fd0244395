/*
 * Builds up one item's entry as its credentials are applied. Fields and attachments go straight
 * into the entry while their names are noted in the draft's sets, tags gather in the draft, and
 * refusals go to the state shared by the batch, under the entry's title.
 */
#include "import/convert/entry_draft.hpp"

#include <algorithm>

namespace tarnwick::imports {

void EntryDraft::add_field(std::string_view name, kdbxmill::SecretText value, bool is_protected)
{
    entry.edit.fields.push_back(vault::FieldEdit{import_field_name(field_names, name), std::move(value), is_protected});
}

void EntryDraft::add_plain_field(std::string_view name, std::string_view value)
{
    add_field(name, kdbxmill::SecretText(value), false);
}

void EntryDraft::add_tag(std::string_view tag)
{
    if (std::ranges::find(tags, tag) == tags.end())
        tags.emplace_back(tag);
}

void EntryDraft::add_attachment(std::string name, kdbxmill::SecretBytes data)
{
    // The name is copied into the set first, because the next line moves it away.
    attachment_names.insert(name);
    entry.attachments.push_back(vault::ImportAttachment{std::move(name), std::move(data)});
}

void EntryDraft::refuse(ConversionState& state, std::string kind, std::string reason) const
{
    state.refused.push_back(vault::ImportRefused{entry.title, std::move(kind), std::move(reason)});
}

}  // namespace tarnwick::imports
