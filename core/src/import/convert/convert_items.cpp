/*
 * Builds the import result from a batch in one pass over its vaults and items. convert admits the
 * batch, gathers the passkeys the database holds, places each vault, and lets convert_item turn
 * each item into a draft that its credentials then fill in. One ConversionState runs through all
 * items, collecting refusals, drops and passkey counts, and is emptied into the result at the end.
 * Both public overloads share this code and differ only in whether the batch is const.
 */
#include "import/convert/convert_items.hpp"

#include <type_traits>

#include "import/convert/admission.hpp"
#include "import/convert/credential_effects.hpp"
#include "import/convert/import_groups.hpp"
#include "import/export/import_time.hpp"
#include "text/base64_lenient.hpp"
#include "text/url/web_address.hpp"
#include "util/utf8.hpp"
#include "vault/edit/import_report.hpp"

namespace tarnwick::imports {
namespace {

using vault::ConvertedImport;
using vault::VaultError;

// The passkeys the database holds: a relying party, a credential id that decodes, and a key.
KnownPasskeys database_passkeys(const kdbxmill::Database& db)
{
    KnownPasskeys known;
    for (const auto& [id, entry] : db.entries) {
        const std::string_view relying_party = entry.get("KPEX_PASSKEY_RELYING_PARTY").value_or("");
        if (relying_party.empty() || entry.get("KPEX_PASSKEY_PRIVATE_KEY_PEM").value_or("").empty())
            continue;
        // The generated user id takes precedence, and the plain credential id is read only when
        // the first is missing or empty.
        std::string_view credential = entry.get("KPEX_PASSKEY_GENERATED_USER_ID").value_or("");
        if (credential.empty())
            credential = entry.get("KPEX_PASSKEY_CREDENTIAL_ID").value_or("");
        if (credential.empty())
            continue;
        // Stored as decoded bytes, so that comparison does not depend on how the base64 was
        // written. An id that does not decode is left out of the set.
        if (std::optional<kdbxmill::SecretBytes> decoded = text::decode_base64_lenient(credential))
            known.insert(KnownPasskey{std::string(relying_party), std::move(*decoded)});
    }
    return known;
}

// Falls back from the item's title to the host name of its first URL and then to a fixed word. A
// title of only white space counts as missing, but a title that is used keeps its surrounding
// spaces. Later URLs are not tried.
std::string entry_title(const ImportItem& item)
{
    if (!kdbxmill::trim_white_space(item.title).empty())
        return item.title;
    if (!item.urls.empty()) {
        if (const std::optional<url::Url> address = url::url_host(item.urls.front()); address && address->host())
            return address->hostname();
    }
    return "Untitled";
}

// The first credential that yields a kind decides, so the order of credentials matters.
std::string item_kind(const ImportItem& item)
{
    for (const ImportCredential& credential : item.credentials) {
        if (std::optional<std::string> kind = credential_kind(credential))
            return std::move(*kind);
    }
    return "login";
}

// Everything of the item's entry that its credentials do not give.
EntryDraft start_entry(const ImportItem& item, vault::ImportParent parent, const std::vector<std::string>& extra_tags)
{
    EntryDraft draft;
    vault::ConvertedEntry& entry = draft.entry;
    entry.parent = std::move(parent);
    entry.title = entry_title(item);
    entry.edit.title = entry.title;
    entry.kind = item_kind(item);
    for (const std::string& tag : item.tags)
        draft.add_tag(tag);
    for (const std::string& tag : extra_tags)
        draft.add_tag(tag);
    if (item.favorite)
        draft.add_tag("Favorite");
    std::vector<std::string> extra_urls;
    if (!item.urls.empty()) {
        entry.edit.url = item.urls.front();
        extra_urls.assign(item.urls.begin() + 1, item.urls.end());
    }
    for (const std::string& app : item.android_apps)
        extra_urls.push_back("androidapp://" + app);
    entry.edit.extra_urls = std::move(extra_urls);
    // Set before any credential is applied, so the subtitle comes first and the text of notes is
    // appended below it.
    entry.edit.notes = item.subtitle;
    if (item.created)
        entry.created = parse_import_time(*item.created);
    if (item.modified)
        entry.modified = parse_import_time(*item.modified);
    return draft;
}

// The item's credentials in order; a file's bytes are copied from a batch that is only read and
// moved out of one that is consumed.
template <class Item>
void convert_item(Item& item, vault::ImportParent parent, const std::vector<std::string>& extra_tags,
                  ConversionState& state, ConvertedImport& out)
{
    EntryDraft draft = start_entry(item, std::move(parent), extra_tags);
    for (auto& credential : item.credentials) {
        // Compiled only for a batch that may be changed. The continue is needed because
        // apply_credential would otherwise add the same file again, as a copy.
        if constexpr (!std::is_const_v<Item>) {
            if (auto* file = credential.template get<ImportCredential::File>()) {
                apply_file(draft, file->name, std::move(file->data));
                continue;
            }
        }
        apply_credential(draft, credential, state);
    }
    // Tags are handed over only after the loop, since custom credentials may add some to the
    // draft.
    draft.entry.edit.tags = std::move(draft.tags);
    // The main entry goes in ahead of the entries for its further passkeys, which keeps the
    // entries of one item together.
    out.entries.push_back(std::move(draft.entry));
    for (vault::ConvertedEntry& extra : draft.extra_passkeys)
        out.entries.push_back(std::move(extra));
}

template <class Batch>
kdbxmill::Result<ConvertedImport, VaultError> convert(const kdbxmill::Database& db, Batch& batch,
                                                      const system::Clock& clock)
{
    // Runs before anything is built or moved, so a refused batch is left as it was, even when the
    // caller gave it up.
    TRY(admit_batch(batch));
    ConversionState state;
    // Filled once from the database and then shared by every item through the state.
    state.known_passkeys = database_passkeys(db);
    ConvertedImport out;
    out.group_title = vault::import_group_name(batch.source, clock);
    const bool several_vaults = batch.vaults.size() >= 2;
    for (std::size_t position = 0; position < batch.vaults.size(); ++position) {
        auto& vault = batch.vaults[position];
        VaultPlacement placement = place_vault(vault, position, several_vaults, out.groups);
        for (std::size_t at = 0; at < vault.items.size(); ++at) {
            // The placement's lists run parallel to vault.items and are read with the same index,
            // so they need one element per item. An item without a place of its own goes to the
            // vault's home.
            vault::ImportParent parent = placement.placed[at] ? *placement.placed[at] : placement.home;
            convert_item(vault.items[at], std::move(parent), placement.extra_tags[at], state, out);
        }
    }
    out.refused = std::move(state.refused);
    out.dropped = std::move(state.dropped);
    out.passkeys_held = state.passkeys_held;
    out.passkeys_with_extensions = state.passkeys_with_extensions;
    return out;
}

}  // namespace

kdbxmill::Result<ConvertedImport, VaultError> convert_import_items(const kdbxmill::Database& db,
                                                                   const ImportBatch& batch,
                                                                   const system::Clock& clock)
{
    return convert(db, batch, clock);
}

kdbxmill::Result<ConvertedImport, VaultError> convert_import_items(const kdbxmill::Database& db, ImportBatch&& batch,
                                                                   const system::Clock& clock)
{
    // A named rvalue reference is an lvalue, so Batch is deduced as a non-const ImportBatch, and
    // that is what turns on the moving branch in convert_item.
    return convert(db, batch, clock);
}

}  // namespace tarnwick::imports
