#pragma once
// Passkeys kept in entries: reading one back in the current and the older field names, listing
// those of a database and finding the ones a sign-in may use. Writing is the vault's
// write_passkey_fields, which drops the older names.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/types/database.hpp"
#include "vault/edit/passkey_fields.hpp"

namespace tarnwick::passkey {

// A passkey of the database without its key, for the registration's exclusion checks.
struct PasskeyListing {
    std::string entry_id;  // hyphenated lower-case
    std::string relying_party;
    std::string display_name;
    kdbxmill::SecretBytes credential_id;
    kdbxmill::SecretBytes user_handle;
};

// An entry offered in a passkey question.
struct PasskeyCandidate {
    std::string entry_id;  // hyphenated lower-case
    std::string title;
    std::string username;
    bool has_passkey = false;
    friend bool operator==(const PasskeyCandidate&, const PasskeyCandidate&) = default;
};

// The passkey of the entry's current version, or none when a required field is missing or empty
// or the credential id does not decode. The older "KPEX_PASSKEY_GENERATED_USER_ID" and
// "KPXC_PASSKEY_USERNAME" win over the current names when they are not empty.
std::optional<vault::StoredPasskey> read_passkey(const kdbxmill::Entry& entry);

// The passkey's own user name, else the entry's "UserName", else its "Title", else "".
std::string passkey_display_name(const kdbxmill::Entry& entry, std::string_view passkey_username);

// Whether the entry lies in the recorded recycle bin or a group below it.
bool in_recycle_bin(const kdbxmill::Database& db, const kdbxmill::Entry& entry);

// Every passkey outside the recycle bin, in the entry map's order.
std::vector<PasskeyListing> list_passkeys(const kdbxmill::Database& db);

// The entries whose passkey is stored for exactly this relying party (bytes, no case folding)
// and, when `allowed` names credentials, has one of them; otherwise those with a user handle.
std::vector<PasskeyCandidate> find_passkeys_for_rp(const kdbxmill::Database& db, std::string_view relying_party,
                                                   std::span<const kdbxmill::SecretBytes> allowed);

}  // namespace tarnwick::passkey
