#include "vault/vault_access.hpp"

#include "system/path_parts.hpp"

namespace tarnwick::vault {

VaultAccess::VaultAccess(SharedVault& shared, Hooks hooks, std::optional<std::filesystem::path> database)
    : shared_(shared), hooks_(std::move(hooks)), database_(std::move(database))
{
}

OpenVault* VaultAccess::visible() const
{
    if (!shared_.vault)
        return nullptr;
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
    const std::lock_guard lock(shared_.mutex);
    if (!visible())
        return false;
    shared_.vault.reset();
    return true;
}

}  // namespace tarnwick::vault
