/*
 * Reads, adds, removes and renames an entry's attachments by name. The functions that take a
 * Database change it in memory and leave saving to their caller, while the locked removal wraps
 * its in-memory counterpart in the change protocol. Each change resolves the entry and finishes
 * its checks before it archives the current state, so a refusal leaves both entry and history as
 * they were. The time is stamped last, from the database's own clock.
 */
#include "vault/edit/attachments.hpp"

#include <string>

#include "ssh/keeagent/keeagent_settings.hpp"
#include "vault/open/change.hpp"
#include "util/uuid.hpp"

namespace tarnwick::vault {

namespace {

using kdbxmill::Result;

Result<kdbxmill::EntryId, VaultError> existing_entry(const kdbxmill::Database& db, std::string_view id_text)
{
    const std::optional<kdbxmill::Uuid> uuid = kdbxmill::Uuid::parse(id_text);
    if (!uuid || !db.entries.contains(kdbxmill::EntryId{*uuid}))
        return kdbxmill::fail(VaultError{VaultError::NotFound{}});
    return kdbxmill::EntryId{*uuid};
}

VaultError no_field(std::string_view name)
{
    return VaultError{VaultError::NoField{std::string(name)}};
}

}  // namespace

Result<kdbxmill::SecretBytes, VaultError> find_attachment(const kdbxmill::Database& db, std::string_view entry_id,
                                                          std::string_view name)
{
    const kdbxmill::EntryId id = TRY(existing_entry(db, entry_id));
    const std::optional<kdbxmill::AttachmentRef> attachment = kdbxmill::EntryRef(db, id).attachment(name);
    if (!attachment)
        return kdbxmill::fail(no_field(name));
    return kdbxmill::SecretBytes((*attachment)->data.bytes());
}

Result<void, VaultError> add_attachment_to(kdbxmill::Database& db, std::string_view entry_id, std::string_view name,
                                           kdbxmill::SecretBytes bytes)
{
    const kdbxmill::EntryId id = TRY(existing_entry(db, entry_id));
    const kdbxmill::EntryMut entry(db, id);
    // Archived before the removal below, so that bytes replaced under the same name stay in the
    // history.
    entry.push_history();
    // The name is not checked first: a new name and a replacement take the same path.
    entry.remove_attachment(name);
    entry.add_attachment(std::string(name), kdbxmill::AttachmentData::make_protected(std::move(bytes)));
    entry->times.last_modification = kdbxmill::Times::now(db.clock());
    return {};
}

Result<void, VaultError> remove_attachment_from(kdbxmill::Database& db, std::string_view entry_id,
                                                std::string_view name)
{
    const kdbxmill::EntryId id = TRY(existing_entry(db, entry_id));
    const kdbxmill::EntryMut entry(db, id);
    if (!entry->attachments.contains(name))
        return kdbxmill::fail(no_field(name));
    entry.push_history();
    entry.remove_attachment(name);
    entry->times.last_modification = kdbxmill::Times::now(db.clock());
    return {};
}

Result<void, VaultError> rename_attachment_in(kdbxmill::Database& db, std::string_view entry_id, std::string_view name,
                                              std::string_view new_name)
{
    // Copied out now, since the attachment is removed before its bytes are added again. This call
    // also settles NotFound and NoField for the whole rename.
    kdbxmill::SecretBytes bytes = TRY(find_attachment(db, entry_id, name));
    const kdbxmill::EntryId id = TRY(existing_entry(db, entry_id));
    const kdbxmill::EntryRef current(db, id);
    // This also refuses a rename to the same name: "id" to "id" finds "id" in the current version
    // and counts as taken.
    if (current.attachment(new_name))
        return kdbxmill::fail(VaultError{VaultError::Message{"that attachment name is taken"}});
    // Worked out from the current version before anything changes. Without a settings attachment
    // it stays empty and the rewrite below is skipped.
    std::optional<std::vector<std::uint8_t>> settings;
    if (const auto kept = current.attachment(ssh::keeagent_settings_name))
        settings = ssh::rename_in_keeagent_settings((*kept)->data.bytes(), name, new_name);

    const kdbxmill::EntryMut entry(db, id);
    // One archived version covers both the renamed attachment and the rewritten settings.
    entry.push_history();
    entry.remove_attachment(name);
    entry.add_attachment(std::string(new_name), kdbxmill::AttachmentData::make_protected(std::move(bytes)));
    if (settings) {
        entry.remove_attachment(ssh::keeagent_settings_name);
        entry.add_attachment(std::string(ssh::keeagent_settings_name),
                             kdbxmill::AttachmentData::make_protected(kdbxmill::SecretBytes(*settings)));
    }
    entry->times.last_modification = kdbxmill::Times::now(db.clock());
    return {};
}

Result<void, VaultError> remove_attachment_locked(OpenVault& vault, std::string_view entry_id, std::string_view name)
{
    // A NotFound or NoField from the callback ends the session without a save, and the kept copy
    // goes back into the vault.
    return with_change(vault, [&](kdbxmill::Database& db) { return remove_attachment_from(db, entry_id, name); });
}

}  // namespace tarnwick::vault
