#pragma once
// A passkey kept in an entry's fields, in the names other KDBX programs read and write.

#include <string>

#include "db/types/entry_handle.hpp"
#include "util/secret.hpp"

namespace tarnwick::vault {

struct StoredPasskey {
    std::string relying_party;
    std::string username;
    kdbxmill::SecretBytes credential_id;
    kdbxmill::SecretBytes user_handle;
    kdbxmill::SecretText private_key_pem;  // PKCS#8
    bool backup_eligible = false;
    bool backup_state = false;
};

// Replaces the entry's passkey fields with this passkey's ("KPEX_PASSKEY_…", the credential id,
// key and user handle protected; an older "KPXC_PASSKEY_USERNAME" and a generated user id
// removed) and tags the entry "Passkey" unless it has that tag already.
void write_passkey_fields(const kdbxmill::EntryMut& entry, const StoredPasskey& passkey);

}  // namespace tarnwick::vault
