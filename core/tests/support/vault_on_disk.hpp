#pragma once
// A vault opened on a small database file in a fresh directory, with a standing clock, for the
// tests of changes: each checks what it changed by opening the saved file again.

#include <filesystem>
#include <string_view>

#include "format/database_file.hpp"
#include "support/manual_clock.hpp"
#include "support/temp_dir.hpp"
#include "support/vault_files.hpp"
#include "system/file_ops.hpp"
#include "vault/open/open_vault.hpp"

namespace tarnwick::testing {

class VaultOnDisk {
public:
    // small_database() written under test_password as Passwords.kdbx.
    VaultOnDisk();

    std::filesystem::path database() const { return dir / "Passwords.kdbx"; }
    // The file opened with the test password (and file operations, when a test gives its own).
    vault::OpenVault open(const system::FileOps& files = system::real_file_ops());
    // The saved file opened again, with the test password or another; the test fails when it does
    // not open.
    kdbxmill::Database reopened(std::string_view password = test_password) const;

    TempDir dir;
    ManualClock clock{1740824100};  // 2025-03-01T10:15:00Z
};

}  // namespace tarnwick::testing
