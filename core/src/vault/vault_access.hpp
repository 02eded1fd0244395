#pragma once
// The one way to the open vault the application shares between its threads: a read, a change, a
// reload, an install and a lock, and the operations that bring their own change protocol (the
// master-key change, a re-keyed copy taken over) or set the vault's own settings. Each takes the
// vault's mutex for the whole operation; a change runs inside the change protocol
// (vault/change.hpp) and, once saved and the mutex released, calls the changed hook (which tells
// the database's sync worker and the front-end). Nothing outside core/src/vault takes the mutex
// or touches the open vault itself: every command that reads or changes the vault goes through here.
//
// An access bound to a database sees the open vault only while it is that database (the same
// path components); otherwise, and while the vault is locked, an operation answers nothing.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "db/merge/merge_log.hpp"
#include "format/database_file.hpp"
#include "util/result.hpp"
#include "vault/open/change.hpp"
#include "vault/open/key_source.hpp"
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

namespace detail {

// A change's check takes the open vault when it asks for it (to look at what is there before the
// file is touched), or nothing.
template <class Check>
auto run_check(Check& check, const OpenVault& vault)
{
    if constexpr (std::is_invocable_v<Check&, const OpenVault&>)
        return check(vault);
    else
        return check();
}

template <class Check>
using CheckValue = typename decltype(run_check(std::declval<Check&>(), std::declval<const OpenVault&>()))::value_type;

}  // namespace detail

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

    // As change, but `check()` or `check(const OpenVault&)`, answering a Result<C, VaultError>,
    // runs first under the mutex and before the file is locked (checks of the caller's own that
    // need neither the file nor a change; the vault it sees is not yet brought up to date with its
    // file); its value goes to `change(Database&, const OpenVault&, C&)`, its error ends the
    // change with nothing touched.
    template <class Check, class Change>
    auto checked_change(Check&& check, Change&& change)
        -> std::optional<kdbxmill::Result<Changed<typename std::invoke_result_t<
                                              Change&, kdbxmill::Database&, const OpenVault&,
                                              detail::CheckValue<Check>&>::value_type>,
                                          VaultError>>
    {
        using C = detail::CheckValue<Check>;
        using T = typename std::invoke_result_t<Change&, kdbxmill::Database&, const OpenVault&, C&>::value_type;
        std::optional<kdbxmill::Result<Changed<T>, VaultError>> outcome;
        {
            const std::lock_guard lock(shared_.mutex);
            OpenVault* vault = visible();
            if (!vault)
                return std::nullopt;
            auto checked = detail::run_check(check, std::as_const(*vault));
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

    // `use(OpenVault*)` under the mutex with the open vault (of this database), or with null while
    // none is: for a protocol whose own side runs the change protocol on the vault it is handed
    // (the browser's) and tells of its changes itself. No hook is called.
    template <class Use>
    void with_open_vault(Use&& use)
    {
        const std::lock_guard lock(shared_.mutex);
        use(visible());
    }

    // OpenVault::reload_if_changed under the mutex; nothing when no vault (of this database) is open.
    std::optional<kdbxmill::Result<bool, VaultError>> reload();

    // Drops the open vault (of this database), which wipes its key once the mutex is released;
    // true when there was one.
    bool lock();

    // Whether a vault (of this database) is open, without waiting for the mutex: while someone
    // else holds it the answer is yes, since whoever holds it works on a vault or opens one.
    bool open_or_busy() const;

    // Puts the vault in as the open one. A vault open before is dropped silently (no hook), wiped
    // once the mutex is released. Whatever the binding, the vault goes in.
    void install(OpenVault vault);

    // change_master_key (vault/open/master_key.hpp) on the open vault, inside its own change
    // protocol; the changed hook after a success. Nothing when no vault (of this database) is open.
    std::optional<kdbxmill::Result<void, VaultError>> change_master_key(std::string_view old_password,
                                                                        std::string_view new_password,
                                                                        const KeyFileSource& key_file);
    // merge_copy (vault/open/copy_merge.hpp): a copy re-keyed elsewhere taken over, inside its own
    // change protocol; the changed hook after a success. Nothing when no vault (of this database)
    // is open.
    std::optional<kdbxmill::Result<kdbxmill::MergeLog, VaultError>> take_over_copy(std::span<const std::uint8_t> copy,
                                                                                 std::string_view password,
                                                                                 const KeyFileSource& key_file);

    // How many backup copies each save of the open vault keeps; false when no vault (of this
    // database) is open. The file is not touched.
    bool set_backups_to_keep(std::size_t count);

    // An operation of another module that runs the change protocol on the open vault itself
    // (ChangeSession), because it writes the file only when it has something to add (the
    // imports): `run(OpenVault&)`, answering a Result<T, VaultError>, under the mutex; the changed
    // hook after a success. Nothing when no vault (of this database) is open.
    template <class Run>
    auto run_own_change(Run&& run) -> std::optional<std::invoke_result_t<Run&, OpenVault&>>
    {
        std::optional<std::invoke_result_t<Run&, OpenVault&>> outcome;
        {
            const std::lock_guard lock(shared_.mutex);
            OpenVault* vault = visible();
            if (!vault)
                return std::nullopt;
            outcome = run(*vault);
        }
        if (*outcome)
            changed();
        return outcome;
    }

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
        SaveOutcome saved = TRY(session.save_and_read());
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
