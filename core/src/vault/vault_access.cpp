/*
 * Runs operations on the shared vault under its mutex, with visible() deciding whether this access
 * sees one. The master-key change and the taken-over copy call the hook after a success, once the
 * mutex is free; the other operations here call none.
 */
#include "vault/vault_access.hpp"

#include "system/path_parts.hpp"
#include "vault/open/copy_merge.hpp"
#include "vault/open/master_key.hpp"

namespace tarnwick::vault {

VaultAccess::VaultAccess(SharedVault& shared, Hooks hooks, std::optional<std::filesystem::path> database)
    : shared_(shared), hooks_(std::move(hooks)), database_(std::move(database))
{
}

OpenVault* VaultAccess::visible() const
{
    if (!shared_.vault)
        return nullptr;
    // A vault of another database looks the same to the caller as no open vault.
    if (database_ && !system::same_components(shared_.vault->path(), *database_))
        return nullptr;
    return &*shared_.vault;
}

void VaultAccess::changed() const
{
    if (hooks_.changed)
        hooks_.changed();
}

std::optional<kdbxmill::Result<bool, VaultError>> VaultAccess::reload()
{
    const std::lock_guard lock(shared_.mutex);
    OpenVault* vault = visible();
    if (!vault)
        return std::nullopt;
    return vault->reload_if_changed();
}

bool VaultAccess::lock()
{
    // Declared ahead of the guard because locals are destroyed in reverse order; declared after
    // it, the vault would be destroyed with the mutex still held.
    std::optional<OpenVault> dropped;  // wiped after the mutex is released
    const std::lock_guard lock(shared_.mutex);
    if (!visible())
        return false;
    // A plain move would leave the optional engaged with a moved-from vault, which visible() would
    // go on handing out.
    dropped = std::exchange(shared_.vault, std::nullopt);
    return true;
}

void VaultAccess::install(OpenVault vault)
{
    std::optional<OpenVault> replaced;  // wiped after the mutex is released
    const std::lock_guard lock(shared_.mutex);
    replaced = std::exchange(shared_.vault, std::move(vault));
}

std::optional<kdbxmill::Result<void, VaultError>> VaultAccess::change_master_key(std::string_view old_password,
                                                                                 std::string_view new_password,
                                                                                 const KeyFileSource& key_file)
{
    // Lives outside the inner block so that the guard is gone before the hook runs: a hook that
    // came back to this access would otherwise lock a mutex its thread already holds.
    std::optional<kdbxmill::Result<void, VaultError>> outcome;
    {
        const std::lock_guard lock(shared_.mutex);
        OpenVault* vault = visible();
        if (!vault)
            return std::nullopt;
        // Qualified, since the bare name would find this member function; the local pointer does
        // not get in the way, as lookup before `::` ignores variables.
        outcome = vault::change_master_key(*vault, old_password, new_password, key_file);
    }
    if (*outcome)
        changed();
    return outcome;
}

std::optional<kdbxmill::Result<kdbxmill::MergeLog, VaultError>> VaultAccess::take_over_copy(
    std::span<const std::uint8_t> copy, std::string_view password, const KeyFileSource& key_file)
{
    std::optional<kdbxmill::Result<kdbxmill::MergeLog, VaultError>> outcome;
    {
        const std::lock_guard lock(shared_.mutex);
        OpenVault* vault = visible();
        if (!vault)
            return std::nullopt;
        outcome = merge_copy(*vault, copy, password, key_file);
    }
    // Tests the result inside the optional, which is always set by now because the case without a
    // vault has returned.
    if (*outcome)
        changed();
    return outcome;
}

bool VaultAccess::set_backups_to_keep(std::size_t count)
{
    const std::lock_guard lock(shared_.mutex);
    OpenVault* vault = visible();
    if (!vault)
        return false;
    vault->set_backups_to_keep(count);
    return true;
}

}  // namespace tarnwick::vault
