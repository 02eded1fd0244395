/*
 * Produces one secret from the open vault for a caller that will show or copy it. Both bodies go
 * through one helper that locks, checks that a vault is open, reads, and turns a vault error into
 * plain text.
 */
#include "commands/secret_bodies.hpp"

#include <mutex>

#include "vault/entry_field_value.hpp"
#include "vault/entry_totp.hpp"

namespace tarnwick::app {

namespace {

// Runs the read on the open vault under its mutex; a locked vault answers its text.
template <class T, class Read>
kdbxmill::Result<T, std::string> read_open_vault(AppState& state, Read read)
{
    // Held across both the check and the read, so the vault cannot be taken away between them by
    // code that uses the same mutex.
    const std::lock_guard lock(state.vault.mutex);
    if (!state.vault.vault)
        return kdbxmill::fail(std::string(vault_locked_text));
    auto value = read(*state.vault.vault);
    if (!value)
        return kdbxmill::fail(value.error().message());
    // The value is moved out, so no second copy of a secret is made on the way to the caller.
    return std::move(*value);
}

}  // namespace

kdbxmill::Result<kdbxmill::SecretText, std::string> field_value_body(AppState& state, std::string_view id,
                                                                     std::string_view field)
{
    return read_open_vault<kdbxmill::SecretText>(
        state, [&](const vault::OpenVault& open) { return vault::entry_field_value(open.db, id, field); });
}

kdbxmill::Result<vault::OtpView, std::string> totp_body(AppState& state, std::string_view id)
{
    return read_open_vault<vault::OtpView>(
        state, [&](const vault::OpenVault& open) { return vault::entry_totp(open.db, id, state.clock); });
}

}  // namespace tarnwick::app
