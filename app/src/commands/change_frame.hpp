#pragma once
// The frame of every command that changes the open vault. Under the vault mutex: the command's
// own checks (before any file is touched), then the change protocol (file lock, reload when the
// file changed, copy, change, save, the copy put back on any failure, lock released). Only once
// the vault mutex is released, and only after a success, is the database's sync worker told of
// the local change, at the path the open vault has then.

#include <mutex>
#include <optional>
#include <string>
#include <type_traits>

#include "commands/path_guards.hpp"
#include "commands/vault_read.hpp"
#include "unlock/sync_notice.hpp"
#include "vault/change.hpp"

namespace tarnwick::app {

// `checks()` answers a Result<Checked, std::string> (the command's own texts); `change(db,
// checked)` a Result<T, vault::VaultError>. The frame answers T or one display text.
template <class Checks, class Change>
auto change_frame(AppState& state, Checks checks, Change change)
{
    using Checked = typename std::invoke_result_t<Checks&>::value_type;
    using Value = typename std::invoke_result_t<Change&, kdbxmill::Database&, Checked&>::value_type;
    using Answer = kdbxmill::Result<Value, std::string>;
    Answer answer = [&]() -> Answer {
        const std::lock_guard lock(state.vault.mutex);
        if (!state.vault.vault)
            return kdbxmill::fail(std::string(vault_locked_text));
        Checked checked = TRY(checks());
        auto changed = vault::with_change(*state.vault.vault,
                                          [&](kdbxmill::Database& db) { return change(db, checked); });
        if (!changed)
            return kdbxmill::fail(changed.error().message());
        return std::move(*changed);
    }();
    if (answer)
        if (const auto path = open_vault_path(state))
            send_local_change(state, *path);
    return answer;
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
