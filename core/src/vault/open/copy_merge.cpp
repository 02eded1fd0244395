/*
 * Opens a copy with its own password, merges the vault's data into it and makes the result the
 * vault, under a change session that undoes the swap if saving fails.
 */
#include "vault/open/copy_merge.hpp"

#include "format/keys/key_clone.hpp"
#include "vault/open/change.hpp"

namespace tarnwick::vault {

using kdbxmill::Database;
using kdbxmill::Result;

Result<kdbxmill::MergeLog, VaultError> merge_copy(OpenVault& vault, std::span<const std::uint8_t> copy_bytes,
                                                  std::string_view password, const KeyFileSource& key_file)
{
    if (password.empty())
        return kdbxmill::fail(VaultError{VaultError::PasswordRequired{}});
    kdbxmill::DatabaseKey key = TRY(make_database_key(password, key_file, *vault.seams().files));
    // Parsing gets a clone because the key is needed again below for its composite.
    Database copy = TRY_WITH(Database::parse(copy_bytes, kdbxmill::clone_key(key), *vault.seams().clock), VaultError::from_open);
    if (copy.root != vault.database().root)
        return kdbxmill::fail(VaultError{VaultError::Merge{"the copy is a different database (its root group differs)"}});
    const kdbxmill::SecretKey32 composite = TRY_WITH(key.composite_key(), VaultError::key_not_kept);
    key = kdbxmill::DatabaseKey();

    // Beginning the session may reload the vault from its file, so the merge reads the vault's
    // database only afterwards.
    ChangeSession session = TRY(ChangeSession::begin(vault));
    kdbxmill::MergeLog log =
        TRY_WITH(copy.merge(vault.database()), [](const kdbxmill::MergeError& error) { return VaultError{VaultError::Merge{error.message()}}; });
    session.replace_key(composite_only_key(composite));
    session.replace_database(std::move(copy));
    TRY(session.save());
    return log;
}

}  // namespace tarnwick::vault
