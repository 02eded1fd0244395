#pragma once
// Changing the open vault's master password. The file is written with the new key only once the
// encoded bytes have been read back with it; until the new file is in place the vault keeps its
// old key, and afterwards only the new composite key, as after an open.

#include <string_view>

#include "format/database_file.hpp"
#include "util/result.hpp"
#include "util/secret.hpp"
#include "vault/open/key_source.hpp"
#include "vault/open/open_vault.hpp"
#include "vault/vault_error.hpp"

namespace tarnwick::vault {

// The same key file serves the old key and the new one. In order: PasswordRequired for an empty
// new password; Message when it is the old one; the errors of make_database_key for either key;
// KeyNotKept; then rekey's.
kdbxmill::Result<void, VaultError> change_master_key(OpenVault& vault, std::string_view old_password,
                                                     std::string_view new_password, const KeyFileSource& key_file);

// Under the change protocol: WrongKey unless the old composite key is the vault's; the database
// written with the new key (a composite key alone), read back with it before it replaces the file
// (ReadBackFailed, nothing written, when it does not open); the old key put back on every failure.
kdbxmill::Result<void, VaultError> rekey(OpenVault& vault, kdbxmill::DatabaseKey new_key,
                                         const kdbxmill::SecretKey32& old_composite);

}  // namespace tarnwick::vault
