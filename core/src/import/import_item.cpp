/*
 * Copies, names and wipes imported items. A credential is a variant, and cloning it, wiping it and
 * naming its kind each go through std::visit with one handler per alternative. Wiping works from
 * the inside out: credentials and ids are emptied first, then the list that held them. Titles,
 * user names and other plain fields are left as they are by wipe_import_item.
 */
#include "import/import_item.hpp"

#include "vault/overloaded.hpp"

namespace tarnwick::imports {
namespace {

// The string's whole buffer (the inline one of a short string too) zeroed, then the text emptied
// and its heap block, if any, given back.
void wipe_string(std::string& text)
{
    // Capacity, not size, sets the range: text cut from 40 to 5 characters may leave some of the
    // other 35 in the buffer. This comes before shrink_to_fit, which may free the block.
    kdbxmill::secure_wipe(text.data(), text.capacity());
    text.clear();
    text.shrink_to_fit();
}

void wipe_collection(ImportCollection& collection)
{
    wipe_string(collection.id);
    // The ids are wiped one by one first, since clear alone would free their buffers with the text
    // in them.
    for (std::string& id : collection.item_ids)
        wipe_string(id);
    collection.item_ids.clear();
    // Goes down the whole tree; the child nodes stay, with their ids emptied.
    for (ImportCollection& child : collection.children)
        wipe_collection(child);
}

// Empties only the secret parts; labels such as a code's issuer or a file's name stay. There is no
// catch-all handler, so a new alternative stops the build until it is handled.
void wipe_credential(ImportCredential& credential)
{
    using C = ImportCredential;
    std::visit(Overloaded{
                   [](C::Login& login) {
                       if (login.password)
                           login.password->bytes().clear();
                   },
                   [](C::Passkey& passkey) {
                       passkey.credential_id.clear();
                       passkey.user_handle.clear();
                       passkey.key.clear();
                   },
                   [](C::Code& code) { code.secret.clear(); },
                   [](C::SshKey& key) { key.key.clear(); },
                   [](C::Note& note) { note.text.bytes().clear(); },
                   [](C::GeneratedPassword& generated) { generated.password.bytes().clear(); },
                   [](C::Custom& custom) {
                       for (ImportField& field : custom.fields)
                           field.value.bytes().clear();
                   },
                   [](C::File& file) { file.data.clear(); },
                   [](C::Unsupported&) {},
               },
               credential.value);
}

// Secret members are copied through clone(), plain ones by ordinary copy; the order of the
// handlers does not matter, as the type picks the handler.
ImportCredential clone_credential(const ImportCredential& credential)
{
    using C = ImportCredential;
    // Keeps a missing password missing instead of turning it into an empty one.
    const auto clone_text = [](const std::optional<kdbxmill::SecretText>& text) {
        return text ? std::optional<kdbxmill::SecretText>(text->clone()) : std::nullopt;
    };
    return std::visit(
        Overloaded{
            [&](const C::Login& c) { return ImportCredential{C::Login{c.username, clone_text(c.password)}}; },
            [](const C::Passkey& c) {
                return ImportCredential{C::Passkey{c.relying_party, c.username, c.credential_id.clone(),
                                                   c.user_handle.clone(), c.key.clone(), c.has_extensions}};
            },
            [](const C::Code& c) {
                return ImportCredential{C::Code{c.secret.clone(), c.algorithm, c.issuer, c.account, c.period, c.digits}};
            },
            [](const C::SshKey& c) {
                return ImportCredential{C::SshKey{c.key.clone(), c.key_type, c.comment, c.created, c.expires, c.source}};
            },
            [](const C::Note& c) { return ImportCredential{C::Note{c.text.clone()}}; },
            [](const C::GeneratedPassword& c) { return ImportCredential{C::GeneratedPassword{c.password.clone()}}; },
            [](const C::Custom& c) {
                std::vector<ImportField> fields;
                fields.reserve(c.fields.size());
                for (const ImportField& field : c.fields)
                    fields.push_back(ImportField{field.name, field.value.clone(), field.is_protected});
                return ImportCredential{C::Custom{c.kind, std::move(fields)}};
            },
            [](const C::File& c) { return ImportCredential{C::File{c.name, c.data.clone()}}; },
            [](const C::Unsupported& c) { return ImportCredential{c}; },
        },
        credential.value);
}

}  // namespace

ImportItem clone_import_item(const ImportItem& item)
{
    // The values are given by position, so they must follow the order of ImportItem's members; the
    // closing {} is the credential list, filled below.
    ImportItem copy{item.id,   item.title,   item.subtitle, item.tags,         item.created,
                    item.modified, item.favorite, item.urls, item.android_apps, {}};
    copy.credentials.reserve(item.credentials.size());
    for (const ImportCredential& credential : item.credentials)
        copy.credentials.push_back(clone_credential(credential));
    return copy;
}

// A custom credential answers with the kind it carries, the others with a fixed word; none marks
// an unsupported one.
std::optional<std::string> credential_kind(const ImportCredential& credential)
{
    using C = ImportCredential;
    return std::visit(Overloaded{
                          [](const C::Login&) -> std::optional<std::string> { return "login"; },
                          [](const C::Passkey&) -> std::optional<std::string> { return "passkey"; },
                          [](const C::Code&) -> std::optional<std::string> { return "code"; },
                          [](const C::SshKey&) -> std::optional<std::string> { return "ssh_key"; },
                          [](const C::Note&) -> std::optional<std::string> { return "note"; },
                          [](const C::GeneratedPassword&) -> std::optional<std::string> {
                              return "generated_password";
                          },
                          [](const C::Custom& custom) -> std::optional<std::string> { return custom.kind; },
                          [](const C::File&) -> std::optional<std::string> { return "file"; },
                          [](const C::Unsupported&) -> std::optional<std::string> { return std::nullopt; },
                      },
                      credential.value);
}

// The credentials are emptied in place, so their number and kinds can still be read afterwards.
void wipe_import_item(ImportItem& item)
{
    wipe_string(item.id);
    for (ImportCredential& credential : item.credentials)
        wipe_credential(credential);
}

// Works in place: the vaults, collections and items remain in their lists, with the ids of
// collections and items and the secrets emptied.
void wipe_handover_items(std::vector<ImportVault>& vaults)
{
    for (ImportVault& vault : vaults) {
        for (ImportCollection& collection : vault.collections)
            wipe_collection(collection);
        for (ImportItem& item : vault.items)
            wipe_import_item(item);
    }
}

void drop_export_items(std::vector<ExportItem>& items)
{
    for (ExportItem& item : items)
        wipe_import_item(item.item);
    // The elements go first; the list's own block (which held them) is zeroed before it is freed.
    const std::size_t capacity = items.capacity();
    items.clear();
    // clear keeps the block, so data() still points at it, and no live item is overwritten: with
    // room for 8 items and 5 in use, all 8 slots are zeroed.
    kdbxmill::secure_wipe(items.data(), capacity * sizeof(ExportItem));
    items.shrink_to_fit();
}

}  // namespace tarnwick::imports
