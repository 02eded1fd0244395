#pragma once
// The frame of every command that changes the open vault, through the vault's access: under the
// vault mutex the command's own checks (before any file is touched), then the change protocol
// (file lock, reload when the file changed, copy, change, save, the copy put back on any failure,
// lock released). Only once the vault mutex is released, and only after a success, is the
// database's sync worker told of the local change, at the path the open vault has then.

#include <mutex>
#include <optional>
#include <string>
#include <type_traits>

#include "commands/path_guards.hpp"
#include "commands/vault_read.hpp"
#include "state/local_change.hpp"
#include "vault/vault_access.hpp"

namespace tarnwick::app {

// `checks()` or `checks(const vault::OpenVault&)` answers a Result<Checked, std::string> (the
// command's own texts); `change(db, checked)` a Result<T, vault::VaultError>. The frame answers T
// or one display text.
template <class Checks, class Change>
auto change_frame(AppState& state, Checks checks, Change change)
{
    using Checked = vault::detail::CheckValue<Checks>;
    using Value = typename std::invoke_result_t<Change&, kdbxmill::Database&, Checked&>::value_type;
    using Answer = kdbxmill::Result<Value, std::string>;
    // The path is read again once the vault mutex is free: a vault locked in between is told nothing.
    vault::VaultAccess access(state.vault, {.changed = [&state] {
                                  if (const auto path = open_vault_path(state))
                                      send_local_change(state, *path);
                              }});
    auto outcome = access.checked_change(
        [&](const vault::OpenVault& open) -> kdbxmill::Result<Checked, vault::VaultError> {
            auto checked = vault::detail::run_check(checks, open);
            if (!checked)
                return kdbxmill::fail(vault::VaultError{vault::VaultError::Message{std::move(checked.error())}});
            return std::move(*checked);
        },
        [&](kdbxmill::Database& db, const vault::OpenVault&, Checked& checked) { return change(db, checked); });
    if (!outcome)
        return Answer(kdbxmill::fail(std::string(vault_locked_text)));
    if (!*outcome)
        return Answer(kdbxmill::fail(outcome->error().message()));
    if constexpr (std::is_void_v<Value>)
        return Answer{};
    else
        return Answer(std::move((*outcome)->value));
}

// A check that the text is an id; NotFound's text otherwise.
template <class Id>
kdbxmill::Result<Id, std::string> checked_id(std::string_view text)
{
    auto id = parse_id<Id>(text);
    if (!id)
        return kdbxmill::fail(id.error().message());
    return *id;
}

}  // namespace tarnwick::app
