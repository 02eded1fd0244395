#pragma once
// The one way to the open vault the application shares between its threads: a read, a change, a
// reload, a lock. Each takes the vault's mutex for the whole operation; a change runs inside the
// change protocol (vault/change.hpp) and, once saved and the mutex released, calls the changed
// hook (which tells the database's sync worker and the front-end). Every command that reads or
// changes the vault goes through here.
//
// An access bound to a database sees the open vault only while it is that database (the same
// path components); otherwise, and while the vault is locked, an operation answers nothing.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "format/database_file.hpp"
#include "util/result.hpp"
#include "vault/open/change.hpp"
#include "vault/open/open_vault.hpp"
#include "vault/shared_vault.hpp"
#include "vault/vault_error.hpp"

namespace tarnwick::vault {

// What a change answers once saved: the change's own value and the file's bytes as written.
template <class T>
struct Changed {
    T value;
    std::vector<std::uint8_t> file;
};

template <>
struct Changed<void> {
    std::vector<std::uint8_t> file;
};

class VaultAccess {
public:
    struct Hooks {
        // After a saved change, without the vault's mutex.
        std::function<void()> changed;
    };

    // The shared vault must outlive the access.
    explicit VaultAccess(SharedVault& shared, Hooks hooks = {},
                         std::optional<std::filesystem::path> database = std::nullopt);

    // `read(const OpenVault&)`, answering a value, under the mutex; nothing when no vault (of this database) is open.
    template <class Read>
    auto read(Read&& read) const -> std::optional<std::invoke_result_t<Read&, const OpenVault&>>
    {
        const std::lock_guard lock(shared_.mutex);
        const OpenVault* vault = visible();
        if (!vault)
            return std::nullopt;
        return read(*vault);
    }

    // `change(Database&, const OpenVault&)`, answering a Result<T, VaultError>, inside the change
    // protocol under the mutex; its value and the saved file, or the first error (the database
    // as it was). Nothing when no vault (of this database) is open.
    template <class Change>
    auto change(Change&& change)
    {
        return checked_change([] { return kdbxmill::Result<std::monostate, VaultError>{}; },
                              [&](kdbxmill::Database& db, const OpenVault& vault, std::monostate) {
                                  return change(db, vault);
                              });
    }

    // As change, but `check()`, answering a Result<C, VaultError>, runs first under the mutex and
    // before the file is locked (checks of the caller's own that need neither the file nor the
    // database); its value goes to `change(Database&, const OpenVault&, C&)`, its error ends
    // the change with nothing touched.
    template <class Check, class Change>
    auto checked_change(Check&& check, Change&& change)
        -> std::optional<kdbxmill::Result<Changed<typename std::invoke_result_t<
                                              Change&, kdbxmill::Database&, const OpenVault&,
                                              typename std::invoke_result_t<Check&>::value_type&>::value_type>,
                                          VaultError>>
    {
        using C = typename std::invoke_result_t<Check&>::value_type;
        using T = typename std::invoke_result_t<Change&, kdbxmill::Database&, const OpenVault&, C&>::value_type;
        std::optional<kdbxmill::Result<Changed<T>, VaultError>> outcome;
        {
            const std::lock_guard lock(shared_.mutex);
            OpenVault* vault = visible();
            if (!vault)
                return std::nullopt;
            auto checked = check();
            if (!checked)
                outcome = kdbxmill::fail(std::move(checked.error()));
            else
                outcome = change_locked<T>(*vault, [&](kdbxmill::Database& db, const OpenVault& v) {
                    return change(db, v, *checked);
                });
        }
        if (*outcome)
            changed();
        return outcome;
    }

    // OpenVault::reload_if_changed under the mutex; nothing when no vault (of this database) is open.
    std::optional<kdbxmill::Result<bool, VaultError>> reload();

    // Drops the open vault (of this database), which wipes its key; true when there was one.
    bool lock();

private:
    // The open vault when this access sees it; the caller holds the mutex.
    OpenVault* visible() const;
    void changed() const;

    template <class T, class Change>
    static kdbxmill::Result<Changed<T>, VaultError> change_locked(OpenVault& vault, Change&& change)
    {
        ChangeSession session = TRY(ChangeSession::begin(vault));
        auto value = change(session.database(), std::as_const(vault));
        if (!value)
            return kdbxmill::fail(std::move(value.error()));
        SaveOutcome saved = TRY(session.save());
        if constexpr (std::is_void_v<T>)
            return Changed<void>{std::move(saved.bytes)};
        else
            return Changed<T>{std::move(*value), std::move(saved.bytes)};
    }

    SharedVault& shared_;
    Hooks hooks_;
    std::optional<std::filesystem::path> database_;
};

}  // namespace tarnwick::vault
