/*
 * Moves the open vault to a new key and rewrites its file under it. The passwords are first turned
 * into composite keys, and the exchange then runs inside a change session: prove the old key,
 * replace it, save with a trial parse. The old key has to be compared before the replacement,
 * because afterwards the vault holds the new one.
 */
#include "vault/open/master_key.hpp"

#include "format/keys/key_clone.hpp"
#include "vault/open/change.hpp"
#include "vault/open/secret_digest.hpp"

namespace tarnwick::vault {

namespace {

using kdbxmill::Result;

Result<kdbxmill::SecretKey32, VaultError> composite_of(const kdbxmill::DatabaseKey& key)
{
    return TRY_WITH(key.composite_key(), VaultError::key_not_kept);
}

}  // namespace

Result<void, VaultError> change_master_key(OpenVault& vault, std::string_view old_password,
                                           std::string_view new_password, const KeyFileSource& key_file)
{
    // This test and the next come before either key is built, so a refused password costs no
    // reading of the key file.
    if (new_password.empty())
        return kdbxmill::fail(VaultError{VaultError::PasswordRequired{}});
    if (same_secret(old_password, new_password))
        return kdbxmill::fail(VaultError{VaultError::Message{"the new password is the same as the old one"}});
    const system::FileOps& files = *vault.seams().files;
    // Each of the two calls reads the key file for itself, so one given as a path is opened twice.
    kdbxmill::DatabaseKey old_key = TRY(make_database_key(old_password, key_file, files));
    kdbxmill::DatabaseKey new_key = TRY(make_database_key(new_password, key_file, files));
    const kdbxmill::SecretKey32 old_composite = TRY(composite_of(old_key));
    const kdbxmill::SecretKey32 new_composite = TRY(composite_of(new_key));
    // The passwords and key-file bytes are wiped before the long part; the composites stand in.
    old_key = kdbxmill::DatabaseKey();
    new_key = kdbxmill::DatabaseKey();
    return rekey(vault, composite_only_key(new_composite), old_composite);
}

Result<void, VaultError> rekey(OpenVault& vault, kdbxmill::DatabaseKey new_key,
                               const kdbxmill::SecretKey32& old_composite)
{
    ChangeSession session = TRY(ChangeSession::begin(vault));
    // Taken after the session has begun, so the key compared is the one about to be replaced.
    const kdbxmill::SecretKey32 current = TRY(open_vault_composite_key(vault));
    if (!same_secret(old_composite.span(), current.span()))
        return kdbxmill::fail(VaultError{VaultError::WrongKey{}});
    session.replace_key(std::move(new_key));
    // Called during the save, when vault.key() is already the new key. The parsed database is
    // thrown away; only whether the bytes open counts.
    const auto read_back = [&vault](std::span<const std::uint8_t> bytes) -> Result<void, VaultError> {
        if (!kdbxmill::Database::parse(bytes, kdbxmill::clone_key(vault.key()), *vault.seams().clock))
            return kdbxmill::fail(VaultError{VaultError::ReadBackFailed{}});
        return {};
    };
    TRY(session.save(read_back));
    return {};
}

}  // namespace tarnwick::vault
