/*
 * Puts a converted import into the vault's database as one new group under the root, then its
 * sub-groups, then its entries. import_into_vault opens a change session, converts the batch
 * against that session's database, merges and saves, in that order. merge_imported makes the
 * groups before the entries because both may name their parent by its position in the list of
 * groups made so far. TRY hands the first error straight back, so a failed step never reaches the
 * save.
 */
#include "import/merge/merge_imported.hpp"

#include "import/convert/convert_items.hpp"
#include "vault/edit/entry_edit.hpp"
#include "vault/edit/passkey_fields.hpp"
#include "vault/open/change.hpp"

namespace tarnwick::imports {
namespace {

using kdbxmill::GroupId;
using vault::ImportParent;
using vault::VaultError;

kdbxmill::Result<GroupId, VaultError> add_named_group(kdbxmill::Database& db, GroupId parent, const std::string& name)
{
    const std::optional<kdbxmill::GroupMut> group = db.group_mut(parent);
    if (!group)
        return kdbxmill::fail(VaultError{VaultError::NotFound{}});
    const kdbxmill::GroupMut child = group->add_group();
    child->name = name;
    return child.id();
}

GroupId parent_of(const ImportParent& parent, GroupId top, const std::vector<GroupId>& groups)
{
    // A sub-group's index counts groups already created, so a parent has to come before its
    // children in the list: with one group made, index 0 works and index 1 makes at() throw
    // std::out_of_range.
    if (const auto* sub = std::get_if<ImportParent::Sub>(&parent.value))
        return groups.at(sub->index);
    return top;
}

kdbxmill::Result<vault::ImportedEntry, VaultError> merge_entry(kdbxmill::Database& db, GroupId parent,
                                                               vault::ConvertedEntry& converted,
                                                               const system::Clock& clock)
{
    std::string id = TRY(vault::add_entry(db, parent, converted.edit, clock));
    // add_entry returns the new entry's id as text, which is parsed back to reach the entry
    // itself; the text is kept for the report.
    const std::optional<kdbxmill::Uuid> uuid = kdbxmill::Uuid::parse(id);
    const std::optional<kdbxmill::EntryMut> entry = uuid ? db.entry_mut(kdbxmill::EntryId{*uuid}) : std::nullopt;
    if (!entry)
        return kdbxmill::fail(VaultError{VaultError::NotFound{}});
    if (converted.passkey)
        vault::write_passkey_fields(*entry, *converted.passkey);
    // Moves each name and data buffer out, so the converted entry's attachments cannot be used
    // again after this loop.
    for (vault::ImportAttachment& attachment : converted.attachments)
        entry->add_attachment(std::move(attachment.name),
                              kdbxmill::AttachmentData::make_protected(std::move(attachment.data)));
    // Written last, so that the stamps of the steps above do not replace them.
    if (converted.created)
        (*entry)->times.creation = *converted.created;
    if (converted.modified)
        (*entry)->times.last_modification = *converted.modified;
    return vault::ImportedEntry{std::move(id), std::move(converted.title), std::move(converted.kind)};
}

}  // namespace

kdbxmill::Result<vault::CredentialImportReport, VaultError> merge_imported(kdbxmill::Database& db,
                                                                        vault::ConvertedImport converted,
                                                                        const system::Clock& clock)
{
    const GroupId top = TRY(add_named_group(db, db.root, converted.group_title));
    std::vector<GroupId> groups;
    groups.reserve(converted.groups.size());
    for (const vault::ImportGroup& group : converted.groups)
        groups.push_back(TRY(add_named_group(db, parent_of(group.parent, top, groups), group.name)));
    std::vector<vault::ImportedEntry> imported;
    imported.reserve(converted.entries.size());
    for (vault::ConvertedEntry& entry : converted.entries)
        imported.push_back(TRY(merge_entry(db, parent_of(entry.parent, top, groups), entry, clock)));
    return vault::import_result_from_parts(std::move(converted), top.to_string(), std::move(imported));
}

kdbxmill::Result<vault::CredentialImportReport, VaultError> import_into_vault(vault::OpenVault& vault,
                                                                           const ImportBatch& batch)
{
    vault::ChangeSession session = TRY(vault::ChangeSession::begin(vault));
    const system::Clock& clock = *vault.seams().clock;
    vault::ConvertedImport converted = TRY(convert_import_items(session.database(), batch, clock));
    // Tested before merging because merge_imported creates the top group before it looks at the
    // entries, and would otherwise add an empty group.
    if (converted.entries.empty())
        return vault::import_result_from_parts(std::move(converted), "", {});  // the session puts back its copy
    vault::CredentialImportReport report = TRY(merge_imported(session.database(), std::move(converted), clock));
    // The report is already built here, but it is returned only once the save succeeds.
    TRY(session.save());
    return report;
}

}  // namespace tarnwick::imports
