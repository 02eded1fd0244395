/*
 * Reads an entry's attachment out by name and removes one inside a change session. Both paths
 * first turn the id text into an EntryId the database holds, so malformed text and an unknown id
 * both end in NotFound. A removal then checks the name, archives the entry, drops the name and
 * stamps the time, in that order.
 */
#include "vault/attachments.hpp"

#include <string>

#include "vault/change.hpp"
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

Result<void, VaultError> remove_attachment_locked(OpenVault& vault, std::string_view entry_id, std::string_view name)
{
    const system::Clock& clock = *vault.seams().clock;
    return with_change(vault, [&](kdbxmill::Database& db) -> Result<void, VaultError> {
        // Looked up inside the callback, because the session may have reloaded the database from
        // its file before the change runs.
        const kdbxmill::EntryId id = TRY(existing_entry(db, entry_id));
        const kdbxmill::EntryMut entry(db, id);
        if (!entry->attachments.contains(name))
            return kdbxmill::fail(no_field(name));
        // After the name check, so a refused removal adds no version to the history.
        entry.push_history();
        entry.remove_attachment(name);
        entry->times.last_modification = kdbxmill::Times::now(clock);
        return {};
    });
}

}  // namespace tarnwick::vault
