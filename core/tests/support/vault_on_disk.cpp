/*
 * Puts a small database on disk at construction, then opens it as a vault or reads the file
 * afresh, throwing when either fails.
 */
#include "support/vault_on_disk.hpp"

#include <stdexcept>

namespace tarnwick::testing {

VaultOnDisk::VaultOnDisk()
{
    write_database(database(), small_database());
}

vault::OpenVault VaultOnDisk::open(const system::FileOps& files)
{
    // The file operations and the clock are passed by address, so both must live as long as the
    // vault uses them.
    auto vault = vault::OpenVault::open(database(), password_key(), vault::VaultSeams{.files = &files, .clock = &clock});
    if (!vault)
        throw std::runtime_error("the test vault does not open: " + vault.error().message());
    return std::move(*vault);
}

kdbxmill::Database VaultOnDisk::reopened(std::string_view password) const
{
    std::optional<kdbxmill::Database> db = read_database(database(), password);
    if (!db)
        throw std::runtime_error("the saved file does not open");
    return std::move(*db);
}

}  // namespace tarnwick::testing
