#pragma once
// Taking a headless sync daemon's setup over: its WebDAV password into the application's keyring
// item of each remote, its sync state and merge logs into the application's sync state directory,
// its user unit stopped and disabled, and its databases remembered with their remotes. The
// daemon's own files and keyring item are left as they are.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.hpp"
#include "import/daemon/daemon_setup.hpp"
#include "sync/sync_error.hpp"
#include "util/result.hpp"
#include "util/secret.hpp"

namespace tarnwick::imports {

// The system keyring as the takeover uses it (service "tarnwick"); errors are the keyring's texts.
class DaemonKeyring {
public:
    virtual ~DaemonKeyring() = default;
    // The password stored under the account; a missing item is an error too.
    virtual kdbxmill::Result<kdbxmill::SecretText, std::string> remote_password(std::string_view account) = 0;
    // Into the item of the account "{username}@{remote_url}", replacing what it held.
    virtual kdbxmill::Result<void, std::string> store(std::string_view username, std::string_view remote_url,
                                                      const kdbxmill::SecretText& password) = 0;
};

// Where the daemon kept one database's sync state, and the merge log that goes with it.
struct DaemonState {
    std::filesystem::path state_file;
    std::filesystem::path merge_log;
};

// "{state dir}/{name}.toml" when it exists; only when it does not and the daemon had just this one
// database, "state.toml" beside the state directory (with "merge.log" beside it).
std::optional<DaemonState> find_daemon_state(const DaemonPaths& paths, const ImportDatabase& database,
                                             bool single_database);

// The state read and written anew as the application's state file of the database, then the
// merge log, when there is one, copied byte for byte beside it with the source's permission bits.
kdbxmill::Result<void, sync::SyncError> carry_sync_state(const DaemonState& from, const std::filesystem::path& sync_dir,
                                                         const std::filesystem::path& local_path);

// Every password read first (nothing is changed when one cannot be: "the daemon's password for
// {username}: {keyring error}"); then, database by database, the password stored ("keyring:
// {}") and the sync state carried. Answers the local paths taken over, in plan order. The
// passwords are wiped on every way out; what was done before a failure stays done.
kdbxmill::Result<std::vector<std::filesystem::path>, sync::SyncError> take_over_databases(const ImportPlan& plan,
                                                                                         const DaemonPaths& paths,
                                                                                         DaemonKeyring& keyring);

// Runs `{systemctl} --user disable --now tarnwick.service` directly, with an empty standard
// input: "{systemctl}: {error}" when it cannot be started, "{systemctl} --user disable --now
// tarnwick.service: {its standard error, trimmed}" when it does not end with status 0.
kdbxmill::Result<void, sync::SyncError> disable_daemon_unit(const std::filesystem::path& systemctl);

// Each database of the plan remembered with its remote and user name (a new entry at the end for
// one not remembered yet), and with the daemon's key file where it had one.
void apply_daemon_remotes(config::Config& config, const ImportPlan& plan);

}  // namespace tarnwick::imports
