/*
 * Collects the SSH keys that a database's entries offer through their KeeAgent settings. An entry
 * is first filtered by attachment and recycle bin, then by its settings, and only then is its key
 * resolved, parsed and reduced to the public parts. A key that fails to load still gives a record,
 * which carries the error text in place of the parts. SshKeyIndex does the filtering once and
 * keeps what it can, so that later listings need to load only keys stored in files.
 */
#include "ssh/entries/entry_keys.hpp"

#include "db/types/attachment_handle.hpp"
#include "db/types/group_handle.hpp"
#include "ssh/keys/load_private_key.hpp"
#include "ssh/keys/public_line.hpp"
#include "vault/edit/recycle_bin.hpp"

namespace tarnwick::ssh {

namespace {

std::string field_text(const kdbxmill::Entry& entry, std::string_view name)
{
    return std::string(entry.get(name).value_or(""));
}

// The public half and comment of the key text; the private half is dropped before this returns.
kdbxmill::Result<std::pair<PublicKey, std::string>, std::string> public_half(ByteView text)
{
    // TRY returns the error at once, so the lines after it run only with a loaded key.
    SshPrivateKey key = TRY(load_private_key(text));
    return std::pair{std::move(key.public_key), std::move(key.comment)};
}

// Gives either the complete public description of the key or the text of the first error, from
// finding the key or from parsing it.
std::variant<SshKeyParts, std::string> key_parts(const std::filesystem::path& database, const kdbxmill::EntryRef& entry,
                                                 const KeeAgentSettings& settings,
                                                 const KeyFileEnvironment& environment)
{
    auto resolved = resolve_key_file(database, entry, settings, environment);
    if (!resolved)
        return std::move(resolved.error());
    auto half = public_half(resolved->text.span());
    // Clears the key text as soon as it has been parsed and before the result is looked at, so it
    // happens on failure too.
    resolved->text.clear();
    if (!half)
        return std::move(half.error());
    SshKeyParts parts;
    parts.key = std::move(half->first);
    parts.comment = std::move(half->second);
    // A key without a comment gets one from the entry: user name "alice" and key name "id_ed25519"
    // give "alice@id_ed25519". It must be set before the line is built, which includes it.
    if (parts.comment.empty())
        parts.comment = field_text(*entry, kdbxmill::standard_field::username) + "@" + resolved->name;
    parts.blob = public_blob(parts.key);
    parts.line = public_key_line(parts.key, parts.comment);
    parts.fingerprint = fingerprint_sha256(parts.blob);
    parts.source = std::move(resolved->source);
    return parts;
}

// The entry's settings when they allow its key's use.
std::optional<KeeAgentSettings> allowing_settings(const kdbxmill::EntryRef& entry)
{
    const auto attachment = entry.attachment(keeagent_settings_name);
    if (!attachment)
        return std::nullopt;
    std::optional<KeeAgentSettings> settings = read_keeagent_settings((*attachment)->data.bytes());
    // Settings that cannot be read count the same as settings that forbid use.
    if (!settings || !settings->allow)
        return std::nullopt;
    return settings;
}

// The entries that may hold an SSH key: those with settings, outside the recycle bin, in the
// database's entry order.
template <class Visit>
void for_each_key_entry(const kdbxmill::Database& db, Visit&& visit)
{
    for (const auto& [id, entry] : db.entries) {
        if (!entry.attachments.contains(keeagent_settings_name))
            continue;  // most entries: no walk up the tree for them
        if (vault::at_or_under_recycle_bin(db, entry.parent))
            continue;
        visit(kdbxmill::EntryRef(db, id));
    }
}

}  // namespace

// None means that the entry does not offer a key at all; a key that is offered but cannot be
// loaded comes back as a record with an error.
std::optional<SshEntryKey> entry_ssh_key(const std::filesystem::path& database, const kdbxmill::EntryRef& entry,
                                         const KeyFileEnvironment& environment)
{
    const std::optional<KeeAgentSettings> settings = allowing_settings(entry);
    if (!settings)
        return std::nullopt;
    SshEntryKey record;
    record.id = entry.id().uuid.to_string();
    record.title = field_text(*entry, kdbxmill::standard_field::title);
    // Tells only whether the entry has a non-empty password, not whether the key needs one or
    // accepts it.
    record.passphrase = !entry->get(kdbxmill::standard_field::password).value_or("").empty();
    record.key = key_parts(database, entry, *settings, environment);
    return record;
}

std::vector<SshEntryKey> database_ssh_keys(const kdbxmill::Database& db, const std::filesystem::path& database,
                                           const KeyFileEnvironment& environment)
{
    std::vector<SshEntryKey> keys;
    for_each_key_entry(db, [&](const kdbxmill::EntryRef& entry) {
        if (auto record = entry_ssh_key(database, entry, environment))
            keys.push_back(std::move(*record));
    });
    return keys;
}

// Records which entries offer a key, in database order. The list is a snapshot: keys() goes
// through these entries and does not search the database for new ones.
SshKeyIndex::SshKeyIndex(const kdbxmill::Database& db, const std::filesystem::path& database,
                         const KeyFileEnvironment& environment)
{
    for_each_key_entry(db, [&](const kdbxmill::EntryRef& entry) {
        const std::optional<KeeAgentSettings> settings = allowing_settings(entry);
        if (!settings)
            return;
        // A key file can change outside the database, so only the entry's id is kept and the key
        // is loaded anew on each listing. Other keys are loaded now and kept, a failed load
        // included.
        if (settings->location == KeeAgentSettings::Location::File)
            listed_.push_back(Listed{entry.id(), std::nullopt});
        else if (auto record = entry_ssh_key(database, entry, environment))
            listed_.push_back(Listed{entry.id(), std::move(record)});
    });
}

// Returns kept records as copies and resolves the rest against the database passed in, in the
// order of the index.
std::vector<SshEntryKey> SshKeyIndex::keys(const kdbxmill::Database& db, const std::filesystem::path& database,
                                           const KeyFileEnvironment& environment) const
{
    std::vector<SshEntryKey> keys;
    keys.reserve(listed_.size());
    for (const Listed& listed : listed_) {
        if (listed.kept)
            keys.push_back(*listed.kept);
        else if (auto record = entry_ssh_key(database, kdbxmill::EntryRef(db, listed.id), environment))
            keys.push_back(std::move(*record));
    }
    return keys;
}

}  // namespace tarnwick::ssh
