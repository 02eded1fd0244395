/*
 * Takes a private key from its source to a stored entry. The caller gets the text and a name, runs
 * check_key_material, and hands its result to add_ssh_key_entry together with the same material
 * and passphrase. The second call does not repeat the checks, so it relies on that order. The
 * checks leave the database alone, which means that bad material is refused before an entry
 * exists.
 */
#include "ssh/entries/new_key_entry.hpp"

#include "db/types/entry_handle.hpp"
#include "ssh/entries/key_text_file.hpp"
#include "ssh/keeagent/keeagent_settings.hpp"
#include "ssh/keys/load_private_key.hpp"
#include "ssh/keys/openssh_key.hpp"
#include "ssh/keys/public_line.hpp"
#include "system/path_text.hpp"
#include "util/utf8.hpp"
#include "vault/edit/entry_edit.hpp"

namespace tarnwick::ssh {

using kdbxmill::fail;
using kdbxmill::Result;

namespace {

std::string text(std::string_view t) { return std::string(t); }

Result<void, std::string> check_public_line(const SshPrivateKey& key, const std::optional<std::string>& line)
{
    // A missing or blank line means there is nothing to compare, so the key is accepted without
    // one.
    if (!line || kdbxmill::trim_white_space(*line).empty())
        return {};
    const auto parsed = parse_public_key_line(*line);
    if (!parsed)
        return fail(text(new_key_text::bad_public_line));
    // The blobs are compared, not the lines, so a different comment on the pasted line does not
    // matter.
    if (!public_blob_equals(key, parsed->blob))
        return fail(text(new_key_text::other_public_key));
    return {};
}

}  // namespace

Result<kdbxmill::SecretText, std::string> read_private_key_file(const std::filesystem::path& path,
                                                                const system::FileOps& ops)
{
    // Both rules are on: a folder is refused by type, before a read is tried, and the bytes are
    // known to be UTF-8 before they become a SecretText.
    kdbxmill::SecretBytes bytes = TRY(read_key_text_file(path, {.regular_only = true, .utf8 = true}, ops));
    return kdbxmill::SecretText(std::move(bytes));
}

Result<std::string, std::string> key_file_name(const std::filesystem::path& path)
{
    const std::filesystem::path name = path.filename();
    // A path that ends in a slash, such as "keys/", has an empty filename and is refused here.
    if (name.empty() || name == "." || name == "..")
        return fail(text(new_key_text::no_file_name));
    return system::path_text(name);
}

std::string default_key_name(const SshPrivateKey& key)
{
    if (std::holds_alternative<Ed25519Public>(key.public_key.value))
        return "id_ed25519";
    if (std::holds_alternative<RsaPublic>(key.public_key.value))
        return "id_rsa";
    if (std::holds_alternative<EcdsaPublic>(key.public_key.value))
        return "id_ecdsa";
    return "id_ssh";
}

Result<CheckedKeyMaterial, std::string> check_key_material(const SshKeyMaterial& material,
                                                           const kdbxmill::SecretText& passphrase)
{
    if (material.private_text.view().size() > max_key_file_size)
        return fail(text(new_key_text::too_large));
    const SshPrivateKey key = TRY(load_private_key(material.private_text.bytes().span()));
    // The decryption is a trial of the passphrase; its result is discarded and the stored text
    // stays encrypted. For an unprotected key the passphrase is ignored, whatever it holds.
    if (key.is_encrypted() && !decrypt_private_key(key, passphrase.bytes().span()))
        return fail(text(new_key_text::wrong_passphrase));
    TRY(check_public_line(key, material.public_line));
    // An absent name gets the default for the key's type, but a present empty one is kept and then
    // refused below.
    std::string name = material.name.value_or(default_key_name(key));
    // The key and its settings become two attachments of one entry, so the key must not take the
    // settings' name.
    if (name.empty() || name == keeagent_settings_name)
        return fail(text(new_key_text::bad_name));
    return CheckedKeyMaterial{std::move(name), key.is_encrypted()};
}

Result<std::string, vault::VaultError> add_ssh_key_entry(kdbxmill::Database& db, std::string_view group,
                                                         const SshEntryFields& fields,
                                                         const kdbxmill::SecretText& passphrase,
                                                         const SshKeyMaterial& material,
                                                         const CheckedKeyMaterial& checked,
                                                         const system::Clock& clock)
{
    const std::optional<kdbxmill::Uuid> group_id = kdbxmill::Uuid::parse(group);
    if (!group_id)
        return fail(vault::VaultError{vault::VaultError::NotFound{}});
    vault::EntryEdit edit;
    edit.title = fields.title;
    edit.notes = fields.notes;
    // A passphrase given for an unprotected key is not stored, since the key would not need it.
    if (checked.encrypted)
        edit.password = passphrase.clone();
    edit.tags = std::vector<std::string>{text(ssh_key_tag)};
    edit.icon = ssh_key_icon;
    const std::string id = TRY(vault::add_entry(db, kdbxmill::GroupId{*group_id}, edit, clock));
    // The id was just produced by add_entry, so its parse result is used without a test; the entry
    // is looked up again to attach to it.
    const std::optional<kdbxmill::EntryMut> entry = db.entry_mut(kdbxmill::EntryId{*kdbxmill::Uuid::parse(id)});
    if (!entry)
        return fail(vault::VaultError{vault::VaultError::NotFound{}});
    // The settings refer to the key by checked.name, so the attachment added next must carry
    // exactly that name or the key would not be found.
    entry->add_attachment(text(keeagent_settings_name),
                         kdbxmill::AttachmentData::make_plain(keeagent_settings_xml(checked.name)));
    // The settings are stored plain, but the private key as protected data, in a clone because the
    // material is const.
    entry->add_attachment(checked.name,
                         kdbxmill::AttachmentData::make_protected(material.private_text.bytes().clone()));
    return id;
}

}  // namespace tarnwick::ssh
