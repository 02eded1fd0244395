#pragma once
// One "computer" of the end-to-end sync tests: a directory of its own with a database, its sync
// state, the shared open vault, the sync host on it and a client of the common WebDAV server.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "format/database_file.hpp"
#include "support/temp_dir.hpp"
#include "support/vault_files.hpp"
#include "system/clock.hpp"
#include "sync/sync_pass.hpp"
#include "sync/webdav_client.hpp"
#include "vault/shared_vault.hpp"
#include "vault/open/vault_sync_host.hpp"

namespace tarnwick::testing {

class SyncComputer {
public:
    // The database lies at <dir>/Passwords.kdbx; its server copy at `remote_url`. The vault opens
    // with the clock, which must outlive the computer.
    SyncComputer(std::string remote_url, const std::filesystem::path& ca_file, std::size_t backups_to_keep = 10,
                 const system::Clock& clock = system::system_clock());

    const std::filesystem::path& database() const { return database_; }
    const std::filesystem::path& state_file() const { return state_file_; }
    const TempDir& dir() const { return dir_; }
    const sync::Client& client() const { return *client_; }
    // The client and the host as a sync worker shares them.
    std::shared_ptr<const sync::Client> shared_client() const { return client_; }
    std::shared_ptr<sync::SyncHost> shared_host() const { return host_; }
    vault::SharedVault& shared() { return shared_; }

    // Opens the vault of the database file with the password; a test failure when it does not.
    void open(std::string_view password = test_password_text);
    void lock();
    bool is_open();

    // A change of the open vault through the change protocol; a test failure when it fails.
    void change(const std::function<void(kdbxmill::Database&)>& edit);
    // The open vault's database, read under its mutex.
    void read(const std::function<void(const kdbxmill::Database&)>& look) ;

    kdbxmill::Result<sync::SyncOutcome, sync::SyncError> sync();

    static constexpr std::string_view test_password_text = test_password;

private:
    TempDir dir_;
    std::filesystem::path database_;
    std::filesystem::path state_file_;
    const system::Clock* clock_;
    vault::SharedVault shared_;
    std::shared_ptr<vault::VaultSyncHost> host_;
    std::shared_ptr<const sync::Client> client_;
};

// keepassxc-cli with the password on its standard input; its exit code and output.
struct CliRun {
    int exit_code = -1;
    std::string out;
    std::string err;
};
CliRun keepassxc_cli(std::vector<std::string> arguments, std::string_view password);
bool has_keepassxc_cli();

}  // namespace tarnwick::testing
