/*
 * Reads passkeys out of entry fields and walks the database for them. read_fields is the single
 * place that decides whether an entry holds a passkey; read_passkey calls it for one entry with
 * the key text, and for_each_passkey for the entries outside the recycle bin without it.
 * list_passkeys and find_passkeys_for_rp differ only in what their visitor keeps and filters.
 * Nothing here changes the database.
 */
#include "passkey/stored_passkeys.hpp"

#include <algorithm>

#include "text/base64_lenient.hpp"
#include "vault/edit/recycle_bin.hpp"

namespace tarnwick::passkey {

namespace {

namespace field {
constexpr std::string_view relying_party = "KPEX_PASSKEY_RELYING_PARTY";
constexpr std::string_view username = "KPEX_PASSKEY_USERNAME";
constexpr std::string_view older_username = "KPXC_PASSKEY_USERNAME";
constexpr std::string_view credential_id = "KPEX_PASSKEY_CREDENTIAL_ID";
constexpr std::string_view older_credential_id = "KPEX_PASSKEY_GENERATED_USER_ID";
constexpr std::string_view user_handle = "KPEX_PASSKEY_USER_HANDLE";
constexpr std::string_view private_key = "KPEX_PASSKEY_PRIVATE_KEY_PEM";
constexpr std::string_view backup_eligible = "KPEX_PASSKEY_FLAG_BE";
constexpr std::string_view backup_state = "KPEX_PASSKEY_FLAG_BS";
}  // namespace field

// Treats an empty field like a missing one, which is what lets the or_else chains move on to the
// next name.
std::optional<std::string_view> non_empty(const kdbxmill::Entry& entry, std::string_view name)
{
    const auto text = entry.get(name);
    if (!text || text->empty())
        return std::nullopt;
    return text;
}

// Exact comparison: "True" or "yes" counts as not set, as does a missing field.
bool flag_set(const kdbxmill::Entry& entry, std::string_view name)
{
    const auto text = entry.get(name);
    return text && (*text == "true" || *text == "1");
}

// The passkey's fields; the key text is copied only when asked for, so that the walks that
// only list passkeys never hold a copy of a key.
std::optional<vault::StoredPasskey> read_fields(const kdbxmill::Entry& entry, bool with_key)
{
    const auto relying_party = non_empty(entry, field::relying_party);
    if (!relying_party)
        return std::nullopt;
    const auto username = non_empty(entry, field::older_username).or_else([&] { return non_empty(entry, field::username); });
    const auto id_text =
        non_empty(entry, field::older_credential_id).or_else([&] { return non_empty(entry, field::credential_id); });
    if (!id_text)
        return std::nullopt;
    // The choice between the two id fields is made before decoding. An older id that is filled but
    // does not decode therefore rejects the passkey, even if the current field holds a good one.
    auto credential_id = text::decode_base64_lenient(*id_text);
    if (!credential_id)
        return std::nullopt;
    const auto handle_text = non_empty(entry, field::user_handle);
    // Unlike the credential id, a missing or undecodable handle is tolerated and becomes empty.
    // Such a passkey is then found only when the request names its credential; see is_allowed.
    auto user_handle = handle_text ? text::decode_base64_lenient(*handle_text) : std::nullopt;
    // Required even when the text is not wanted, so that the lists and read_passkey agree on which
    // entries hold a passkey. The text is not parsed here.
    const auto key = non_empty(entry, field::private_key);
    if (!key)
        return std::nullopt;
    return vault::StoredPasskey{
        .relying_party = std::string(*relying_party),
        .username = std::string(username.value_or("")),
        .credential_id = std::move(*credential_id),
        .user_handle = user_handle ? std::move(*user_handle) : kdbxmill::SecretBytes(),
        .private_key_pem = with_key ? kdbxmill::SecretText(*key) : kdbxmill::SecretText(),
        .backup_eligible = flag_set(entry, field::backup_eligible),
        .backup_state = flag_set(entry, field::backup_state),
    };
}

// The walk both lists share: current entries outside the recycle bin that hold a passkey.
template <class Visit>
void for_each_passkey(const kdbxmill::Database& db, Visit&& visit)
{
    // Few entries hold a passkey: the field is looked for before the entry's place in the tree.
    for (const auto& [id, entry] : db.entries) {
        if (!non_empty(entry, field::relying_party) || in_recycle_bin(db, entry))
            continue;
        // The passkey is a fresh local for each entry and is passed as a mutable lvalue, so a
        // visitor may move its members out.
        if (auto passkey = read_fields(entry, false))
            visit(entry, *passkey);
    }
}

// An empty list means the request named no credential, not that none is allowed. The passkey must
// then carry a user handle, which tells the site whose account it is.
bool is_allowed(const vault::StoredPasskey& passkey, std::span<const kdbxmill::SecretBytes> allowed)
{
    if (allowed.empty())
        return !passkey.user_handle.empty();
    return std::ranges::any_of(allowed, [&](const kdbxmill::SecretBytes& id) { return id == passkey.credential_id; });
}

}  // namespace

std::optional<vault::StoredPasskey> read_passkey(const kdbxmill::Entry& entry)
{
    return read_fields(entry, true);
}

std::string passkey_display_name(const kdbxmill::Entry& entry, std::string_view passkey_username)
{
    if (!passkey_username.empty())
        return std::string(passkey_username);
    return std::string(non_empty(entry, kdbxmill::standard_field::username)
                           .or_else([&] { return non_empty(entry, kdbxmill::standard_field::title); })
                           .value_or(""));
}

bool in_recycle_bin(const kdbxmill::Database& db, const kdbxmill::Entry& entry)
{
    // Asks about the group holding the entry, so an entry directly in the bin counts as well as
    // one in a group further down.
    return vault::at_or_under_recycle_bin(db, entry.parent);
}

std::vector<PasskeyListing> list_passkeys(const kdbxmill::Database& db)
{
    std::vector<PasskeyListing> listings;
    for_each_passkey(db, [&](const kdbxmill::Entry& entry, vault::StoredPasskey& passkey) {
        // The moves empty the walk's temporary passkey, not the entry. The user name is left in
        // place because passkey_display_name still reads it.
        listings.push_back({
            .entry_id = entry.id.to_string(),
            .relying_party = std::move(passkey.relying_party),
            .display_name = passkey_display_name(entry, passkey.username),
            .credential_id = std::move(passkey.credential_id),
            .user_handle = std::move(passkey.user_handle),
        });
    });
    return listings;
}

std::vector<PasskeyCandidate> find_passkeys_for_rp(const kdbxmill::Database& db, std::string_view relying_party,
                                                   std::span<const kdbxmill::SecretBytes> allowed)
{
    std::vector<PasskeyCandidate> candidates;
    for_each_passkey(db, [&](const kdbxmill::Entry& entry, const vault::StoredPasskey& passkey) {
        if (passkey.relying_party != relying_party || !is_allowed(passkey, allowed))
            return;
        // The user name can repeat the title: an entry titled "Shop" without any user name gives
        // "Shop" for both.
        candidates.push_back({
            .entry_id = entry.id.to_string(),
            .title = std::string(entry.get(kdbxmill::standard_field::title).value_or("")),
            .username = passkey_display_name(entry, passkey.username),
            .has_passkey = true,
        });
    });
    return candidates;
}

}  // namespace tarnwick::passkey
