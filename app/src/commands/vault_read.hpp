#pragma once
// The frame of every command that only reads the open vault: the vault access's read, the answer
// built from the database in memory under the vault's mutex (no file lock, no reload, no save),
// "the vault is locked" without one, and the ids the page sends read in each of their text forms.

#include <optional>
#include <string_view>

#include "format/database_file.hpp"
#include "state/app_state.hpp"
#include "util/result.hpp"
#include "vault/vault_access.hpp"
#include "vault/vault_error.hpp"

namespace tarnwick::app {

inline constexpr std::string_view vault_locked_text = "the vault is locked";

// The id in any of its text forms (32 hex digits, hyphenated, braced, after "urn:uuid:"); any
// other text is NotFound, like an id that names nothing.
template <class Id>
kdbxmill::Result<Id, vault::VaultError> parse_id(std::string_view text)
{
    if (auto uuid = kdbxmill::Uuid::parse(text))
        return Id{*uuid};
    return kdbxmill::fail(vault::VaultError{vault::VaultError::NotFound{}});
}

// Runs `read` on the open vault through its access; what it answers (a Result whose error has a
// message()) comes back with the mutex released.
template <class Read>
auto with_open_vault(AppState& state, Read read) -> kdbxmill::Result<
    typename std::invoke_result_t<Read&, const vault::OpenVault&>::value_type, std::string>
{
    auto answer = vault::VaultAccess(state.vault).read(read);
    if (!answer)
        return kdbxmill::fail(std::string(vault_locked_text));
    if (!*answer)
        return kdbxmill::fail(answer->error().message());
    return std::move(**answer);
}

}  // namespace tarnwick::app
