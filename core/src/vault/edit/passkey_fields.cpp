/*
 * Writes a passkey into an entry as string fields plus a tag, changing the entry through its
 * handle. It makes no history version itself.
 */
#include "vault/edit/passkey_fields.hpp"

#include <algorithm>
#include <string_view>

#include "text/base64url.hpp"
#include "vault/view/entry_fields.hpp"

namespace tarnwick::vault {

namespace {

// Compared exactly, so a tag in other letter case does not count as present.
constexpr std::string_view passkey_tag = "Passkey";

std::string_view flag(bool set)
{
    return set ? "1" : "0";
}

}  // namespace

void write_passkey_fields(const kdbxmill::EntryMut& entry, const StoredPasskey& passkey)
{
    using kdbxmill::Value;
    // These two have no counterpart in StoredPasskey, so values left from an earlier passkey would
    // otherwise remain beside the new ones.
    entry_remove_field(entry, "KPEX_PASSKEY_GENERATED_USER_ID");
    entry_remove_field(entry, "KPXC_PASSKEY_USERNAME");
    entry_set_plain(entry, "KPEX_PASSKEY_USERNAME", passkey.username);
    // The id is raw bytes, so it is stored as base64url text.
    entry_set_field(entry, "KPEX_PASSKEY_CREDENTIAL_ID",
                    Value::make_protected(text::base64url_encode_secret(passkey.credential_id.span())));
    entry_set_protected(entry, "KPEX_PASSKEY_PRIVATE_KEY_PEM", passkey.private_key_pem.view());
    entry_set_plain(entry, "KPEX_PASSKEY_RELYING_PARTY", passkey.relying_party);
    entry_set_field(entry, "KPEX_PASSKEY_USER_HANDLE",
                    Value::make_protected(text::base64url_encode_secret(passkey.user_handle.span())));
    entry_set_plain(entry, "KPEX_PASSKEY_FLAG_BE", flag(passkey.backup_eligible));
    entry_set_plain(entry, "KPEX_PASSKEY_FLAG_BS", flag(passkey.backup_state));
    if (std::ranges::find(entry->tags, passkey_tag) == entry->tags.end())
        entry->tags.emplace_back(passkey_tag);
}

}  // namespace tarnwick::vault
