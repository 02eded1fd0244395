#pragma once
// The passage between locked and unlocked: the one way an opened vault enters the shared state
// (install_vault, and after_password_open for an open with the master password) and the one lock
// routine, which also discards what was granted, staged or shown while the vault was open. The
// callers hold none of the state's mutexes; each step takes one part and releases it.

#include <filesystem>
#include <optional>
#include <string>

#include "json/json_writer.hpp"
#include "vault/open/open_vault.hpp"

namespace tarnwick::ssh {
class SshApprovals;
}

namespace tarnwick::app {

class AppHandle;
struct AppState;

struct VaultStatus {
    bool open = false;
    std::optional<std::string> name = {};
    std::optional<std::filesystem::path> path = {};
    bool is_kdbx3 = false;
    bool recycle_bin = false;
};

struct Opened {
    VaultStatus status;
    bool offer_unlock = false;
};

// The status of the vault, or of none (null); the caller holds the vault mutex.
VaultStatus vault_status_of(const vault::OpenVault* vault);
void write_vault_status(JsonWriter& out, const VaultStatus& status);
void write_opened(JsonWriter& out, const Opened& opened);

// Remembers the database at the front of the list with this key file, installs the vault (a
// vault already there is wiped without a lock event) and tells the listeners. Never fails:
// configuration trouble is one line on standard error.
VaultStatus install_vault(AppState& state, vault::OpenVault vault, const std::filesystem::path& path,
                          const std::optional<std::filesystem::path>& key_file);
// install_vault, then what only an open with the master password does: the password check
// stamped, the database counted as opened with its password in this run, and quick unlock kept
// or offered.
Opened after_password_open(AppState& state, vault::OpenVault vault, const std::filesystem::path& path,
                           const std::optional<std::filesystem::path>& key_file);
// Forgets every remembered SSH approval, in a new generation (also when the agent restarts).
void clear_ssh_approvals(ssh::SshApprovals& approvals);
// Drops the vault (wiping its key) and everything of the unlocked period, and renews the pages
// with their process; announces the lock only when a vault was open.
void lock_vault(AppHandle& app, AppState& state);

}  // namespace tarnwick::app
