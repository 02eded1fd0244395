#pragma once
// The change protocol: every change of the open database's file (edits, merges, imports, the
// browser, the SSH agent) runs inside it. Under the database's file lock, the vault is brought up
// to date with its file, a copy of the database is kept, the change is made and saved; when the
// change or the save fails, the copy is put back. The lock is released on every path.
//
// Callers hold the application's vault mutex throughout; once they have released it, a successful
// change is told to the database's sync worker.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>

#include "format/database_file.hpp"
#include "store/file_lock.hpp"
#include "util/result.hpp"
#include "vault/open/open_vault.hpp"
#include "vault/vault_error.hpp"

namespace tarnwick::vault {

// One change in progress: holds the lock and the copy. Dropped before a successful save, it puts
// the copy back into the vault, and the vault's key too when the change replaced it (then
// releases the lock).
class ChangeSession {
public:
    using BytesCheck = vault::BytesCheck;

    // lock_database (Io), then OpenVault::reload_if_changed (its error), then the copy.
    static kdbxmill::Result<ChangeSession, VaultError> begin(OpenVault& vault);

    ChangeSession(ChangeSession&& other) noexcept;
    ChangeSession& operator=(ChangeSession&&) = delete;
    ~ChangeSession();

    // The vault's database, to be changed.
    kdbxmill::Database& database();
    // The database as it was when the session began, put back unless the save succeeds. It is a
    // snapshot: it shares every record the change has not written (tests count what it shares).
    const kdbxmill::Database& database_before() const { return *copy_; }
    // The vault's database becomes this one (what it held equals the session's copy).
    void replace_database(kdbxmill::Database db);
    // The vault takes this key; its own is set aside, to be put back unless the save succeeds.
    void replace_key(kdbxmill::DatabaseKey key);

    // OpenVault::save_file, the check (if any) run on the written bytes before they replace the
    // vault's file. On success the copy and any set-aside key are dropped and the change stands.
    kdbxmill::Result<SavedFile, VaultError> save(const BytesCheck& check = {});
    // The same without a check, answering the bytes written as OpenVault::save does.
    kdbxmill::Result<SaveOutcome, VaultError> save_and_read();

private:
    // The change stands once its save succeeded.
    void saved();

    ChangeSession(OpenVault& vault, store::FileLock lock, kdbxmill::Database copy);

    OpenVault* vault_;
    store::FileLock lock_;  // released last, after the copy is back
    std::optional<kdbxmill::Database> copy_;
    std::optional<kdbxmill::DatabaseKey> old_key_;
};

// Runs `change` (a callable taking the vault's Database& and answering a Result<T, VaultError>)
// inside the protocol; answers its result once it is saved, or the first error.
template <class Change>
auto with_change(OpenVault& vault, Change&& change) -> std::invoke_result_t<Change&, kdbxmill::Database&>
{
    ChangeSession session = TRY(ChangeSession::begin(vault));
    auto outcome = change(session.database());
    if (!outcome)
        return outcome;
    TRY(session.save());
    return outcome;
}

}  // namespace tarnwick::vault
