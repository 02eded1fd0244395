#pragma once
// The open vault's parts for tests and benchmarks that set a vault up by hand or take the change
// protocol's steps one at a time; code of the program goes through the accessors and the change
// protocol.

#include <filesystem>
#include <optional>
#include <string>

#include "vault/open/open_vault.hpp"

namespace tarnwick::vault {

struct OpenVaultProbe {
    static kdbxmill::Database& database(OpenVault& vault) { return vault.db_; }
    static std::filesystem::path& path(OpenVault& vault) { return vault.path_; }
    static std::string& file_sha256(OpenVault& vault) { return vault.file_sha256_; }
    static VaultSeams& seams(OpenVault& vault) { return vault.seams_; }
    static DatabaseReleaser& releaser(OpenVault& vault) { return vault.releaser_; }
    static std::optional<OpenedCopy>& opened_copy(OpenVault& vault) { return vault.opened_copy_; }
};

}  // namespace tarnwick::vault

namespace tarnwick::testing {

inline kdbxmill::Database& database_of(vault::OpenVault& vault) { return vault::OpenVaultProbe::database(vault); }

}  // namespace tarnwick::testing
