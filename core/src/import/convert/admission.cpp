/*
 * Checks a batch against the import limits without changing it. admit_batch counts the entries
 * first, then walks the source name, the vaults, their collections and their items, and returns at
 * the first breach. An item is handled in two steps: collect_value_lengths flattens it into a list
 * of byte lengths, and check_text tests each one. The error therefore names the item's title and
 * the length, not which of its values was too long.
 */
#include "import/convert/admission.hpp"

#include <fmt/format.h>

#include "util/utf8.hpp"
#include "vault/overloaded.hpp"

namespace tarnwick::imports {
namespace {

// Keeps the label short when the source name is itself the text that is too long.
constexpr std::size_t source_label_characters = 40;

std::size_t length_of(const std::optional<std::string>& text)
{
    return text ? text->size() : 0;
}

// Appends the lengths of one credential in a fixed order, which decides the length reported when
// several are over the limit. Secret values are only measured, never copied. An absent optional
// still adds its 0, so a login always gives two lengths.
void credential_lengths(const ImportCredential& credential, std::vector<std::size_t>& out)
{
    using C = ImportCredential;
    std::visit(Overloaded{
                   [&](const C::Login& c) {
                       out.push_back(length_of(c.username));
                       out.push_back(c.password ? c.password->view().size() : 0);
                   },
                   [&](const C::Passkey& c) {
                       out.insert(out.end(), {c.relying_party.size(), c.username.size(), c.credential_id.size(),
                                              c.user_handle.size(), c.key.size()});
                   },
                   [&](const C::Code& c) {
                       out.insert(out.end(), {c.secret.size(), c.algorithm.size(), length_of(c.issuer),
                                              length_of(c.account)});
                   },
                   [&](const C::SshKey& c) {
                       out.insert(out.end(), {c.key.size(), c.key_type.size(), length_of(c.comment),
                                              length_of(c.created), length_of(c.expires), length_of(c.source)});
                   },
                   [&](const C::Custom& c) {
                       out.push_back(c.kind.size());
                       for (const ImportField& field : c.fields)
                           out.insert(out.end(), {field.name.size(), field.value.view().size()});
                   },
                   [&](const C::Note& c) { out.push_back(c.text.view().size()); },
                   [&](const C::GeneratedPassword& c) { out.push_back(c.password.view().size()); },
                   [&](const C::Unsupported& c) { out.push_back(c.kind.size()); },
                   [&](const C::File& c) { out.push_back(c.name.size()); },
               },
               credential.value);
}

// Predicts how many entries the batch will give, without looking at the database, so passkeys
// already held there count too. Passkeys share no entry, while an item without one still gives a
// single entry: an item with three passkeys and a login counts 3, an item with only a note counts
// 1, together 4.
std::size_t entry_count(const ImportBatch& batch)
{
    std::size_t count = 0;
    for (const ImportVault& vault : batch.vaults) {
        for (const ImportItem& item : vault.items) {
            std::size_t passkeys = 0;
            for (const ImportCredential& credential : item.credentials)
                passkeys += credential.get<ImportCredential::Passkey>() != nullptr ? 1 : 0;
            count += passkeys == 0 ? 1 : passkeys;
        }
    }
    return count;
}

// The first characters of the text (whole UTF-8 sequences).
std::string_view first_characters(std::string_view text, std::size_t count)
{
    std::size_t at = 0;
    // Advances by whole sequences and stops at the count or at the end of the text, whichever
    // comes first, so the cut does not fall inside a character.
    for (std::size_t taken = 0; taken < count && at < text.size(); ++taken)
        at += kdbxmill::utf8_step(text, at).length;
    return text.substr(0, at);
}

kdbxmill::Result<void, vault::VaultError> check_text(std::string_view label, std::size_t length)
{
    // The limit itself is allowed: 65,536 bytes pass and 65,537 are refused.
    if (length > max_import_text)
        return kdbxmill::fail(value_too_long(label, length));
    return {};
}

// Checks a collection before its children and calls itself for each child. The id, the title and
// the item ids are all reported under the title of the collection they belong to.
kdbxmill::Result<void, vault::VaultError> check_collection(const ImportCollection& collection)
{
    TRY(check_text(collection.title, collection.id.size()));
    TRY(check_text(collection.title, collection.title.size()));
    for (const std::string& id : collection.item_ids)
        TRY(check_text(collection.title, id.size()));
    for (const ImportCollection& child : collection.children)
        TRY(check_collection(child));
    return {};
}

}  // namespace

std::vector<std::size_t> collect_value_lengths(const ImportItem& item)
{
    std::vector<std::size_t> lengths = {item.id.size(), item.title.size(), length_of(item.subtitle),
                                        length_of(item.created), length_of(item.modified)};
    // The list holds pointers, so the three vectors are walked without being copied.
    for (const auto* list : {&item.tags, &item.urls, &item.android_apps}) {
        for (const std::string& text : *list)
            lengths.push_back(text.size());
    }
    for (const ImportCredential& credential : item.credentials)
        credential_lengths(credential, lengths);
    return lengths;
}

vault::VaultError value_too_long(std::string_view label, std::size_t length)
{
    return vault::VaultError{vault::VaultError::Message{
        fmt::format("a value of {} is {} bytes, more than {}", label, length, max_import_text)}};
}

kdbxmill::Result<void, vault::VaultError> admit_batch(const ImportBatch& batch)
{
    // Comes before the text checks, so a batch with too many entries is refused without measuring
    // any of its texts.
    if (const std::size_t count = entry_count(batch); count > max_import_entries)
        return kdbxmill::fail(vault::VaultError{vault::VaultError::Message{
            fmt::format("{} entries is more than {}", count, max_import_entries)}});
    TRY(check_text(first_characters(batch.source, source_label_characters), batch.source.size()));
    for (const ImportVault& vault : batch.vaults) {
        TRY(check_text(vault.name, vault.name.size()));
        for (const ImportCollection& collection : vault.collections)
            TRY(check_collection(collection));
        for (const ImportItem& item : vault.items) {
            // The lengths come in checking order, so the first one over the limit is the one
            // reported.
            for (const std::size_t length : collect_value_lengths(item))
                TRY(check_text(item.title, length));
        }
    }
    return {};
}

}  // namespace tarnwick::imports
