/*
 * Splits signing with an entry's key into two steps. entry_key_text turns an entry id into a copy
 * of the key text and password, and refuses when the settings do not allow the use;
 * sign_with_key_text then needs just that copy, not the database. Both answer none on failure,
 * without the reason.
 */
#include "ssh/entries/entry_signing.hpp"

#include "db/types/attachment_handle.hpp"
#include "db/types/entry_handle.hpp"
#include "ssh/keys/load_private_key.hpp"
#include "ssh/keys/openssh_key.hpp"
#include "ssh/keys/signer.hpp"

namespace tarnwick::ssh {

std::optional<EntryKeyText> entry_key_text(const kdbxmill::Database& db, const std::filesystem::path& database,
                                           std::string_view entry_id, const KeyFileEnvironment& environment)
{
    const std::optional<kdbxmill::Uuid> uuid = kdbxmill::Uuid::parse(entry_id);
    // EntryRef is built for an id the database is known to hold, so this test must stay ahead of
    // it.
    if (!uuid || !db.entries.contains(kdbxmill::EntryId{*uuid}))
        return std::nullopt;
    const kdbxmill::EntryRef entry(db, kdbxmill::EntryId{*uuid});
    const auto attachment = entry.attachment(keeagent_settings_name);
    if (!attachment)
        return std::nullopt;
    const std::optional<KeeAgentSettings> settings = read_keeagent_settings((*attachment)->data.bytes());
    if (!settings || !settings->allow)
        return std::nullopt;
    auto resolved = resolve_key_file(database, entry, *settings, environment);
    if (!resolved)
        return std::nullopt;
    return EntryKeyText{std::move(resolved->text),
                        kdbxmill::SecretText(entry->get(kdbxmill::standard_field::password).value_or(""))};
}

std::optional<Bytes> sign_with_key_text(const EntryKeyText& key_text, ByteView key_blob, ByteView data,
                                        std::uint32_t flags)
{
    auto key = load_private_key(key_text.text.span());
    if (!key)
        return std::nullopt;
    if (key->is_encrypted()) {
        auto decrypted = decrypt_private_key(*key, key_text.passphrase.bytes().span());
        if (!decrypted)
            return std::nullopt;
        key = std::move(*decrypted);
    }
    // The key text may have changed since the caller learnt key_blob, for example through a
    // replaced key file; without this test another key would sign the data.
    if (!public_blob_equals(*key, key_blob))
        return std::nullopt;
    return sign_with_key(*key, data, flags);
}

}  // namespace tarnwick::ssh
