#pragma once
// The change protocol: every change of the open database's file (edits, merges, imports, the
// browser, the SSH agent) runs inside it. Under the database's file lock, the vault is brought up
// to date with its file, a copy of the database is kept, the change is made and saved; when the
// change or the save fails, the copy is put back. The lock is released on every path.
//
// Callers hold the application's vault mutex throughout; once they have released it, a successful
// change is told to the database's sync worker.

#include <optional>
#include <type_traits>
#include <utility>

#include "format/database_file.hpp"
#include "sync/file_lock.hpp"
#include "util/result.hpp"
#include "vault/open_vault.hpp"
#include "vault/vault_error.hpp"

namespace tarnwick::vault {

// One change in progress: holds the lock and the copy. Dropped before a successful save, it puts
// the copy back into the vault (then releases the lock). Operations that put back more than the
// database (a replaced key) build on it.
class ChangeSession {
public:
    // lock_database (Io), then OpenVault::reload_if_changed (its error), then the copy.
    static kdbxmill::Result<ChangeSession, VaultError> begin(OpenVault& vault);

    ChangeSession(ChangeSession&& other) noexcept;
    ChangeSession& operator=(ChangeSession&&) = delete;
    ~ChangeSession();

    // OpenVault::save; on success the copy is dropped and the change stands.
    kdbxmill::Result<SaveOutcome, VaultError> save();

private:
    ChangeSession(OpenVault& vault, sync::FileLock lock, kdbxmill::Database copy);

    OpenVault* vault_;
    sync::FileLock lock_;  // released last, after the copy is back
    std::optional<kdbxmill::Database> copy_;
};

// Runs `change` (a callable taking the vault's Database& and answering a Result<T, VaultError>)
// inside the protocol; answers its result once it is saved, or the first error.
template <class Change>
auto with_change(OpenVault& vault, Change&& change) -> std::invoke_result_t<Change&, kdbxmill::Database&>
{
    ChangeSession session = TRY(ChangeSession::begin(vault));
    auto outcome = change(vault.db);
    if (!outcome)
        return outcome;
    TRY(session.save());
    return outcome;
}

}  // namespace tarnwick::vault
