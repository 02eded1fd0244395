#pragma once
// The setup of a headless sync daemon of this product that ran before the application: its
// configuration file, state directory and user unit, all at fixed places under the home directory
// (the XDG variables play no part), read without changing anything.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "config/config.hpp"
#include "sync/sync_error.hpp"
#include "text/toml/value.hpp"
#include "util/result.hpp"

namespace tarnwick::imports {

struct DaemonPaths {
    std::filesystem::path home;
    std::filesystem::path config_file;  // ~/.config/tarnwick/config.toml
    std::filesystem::path state_dir;    // ~/.local/share/tarnwick/state
    std::filesystem::path sync_dir;     // the application's own sync state directory
};

// One database of the daemon.
struct ImportDatabase {
    std::string name;  // names its state files
    std::filesystem::path local_path;
    std::string remote_url;
    std::string username;  // the daemon's one user name, the same for every database
    std::optional<std::filesystem::path> key_file;
    friend bool operator==(const ImportDatabase&, const ImportDatabase&) = default;
};

struct ImportPlan {
    std::vector<ImportDatabase> databases;       // never empty
    std::vector<std::filesystem::path> existing;  // local paths the application remembers already
    bool unit_present = false;
    friend bool operator==(const ImportPlan&, const ImportPlan&) = default;
};

// HOME when set and not empty, else the user database's home of the real user; "unknown path"
// without either.
kdbxmill::Result<DaemonPaths, std::string> daemon_paths(const std::filesystem::path& sync_dir);

// Nothing when the file does not exist. Errors are sync config errors ("daemon config: {TOML
// fault}", "daemon config has no username", "daemon config has no databases", and those of
// read_daemon_database) or I/O errors (the file unreadable or not UTF-8).
kdbxmill::Result<std::optional<ImportPlan>, sync::SyncError> read_daemon_config(const std::filesystem::path& config_file,
                                                                                const std::filesystem::path& home,
                                                                                const config::Config& config);

// "daemon database has no local_path", "daemon database has no remote_url"; a name holding "/"
// or ".." is refused too, since it names the database's state files in the daemon's folder.
kdbxmill::Result<ImportDatabase, sync::SyncError> read_daemon_database(const toml::Table& table,
                                                                       const std::filesystem::path& home,
                                                                       const std::string& username);

// A leading "~" component becomes the home directory; every other path stays as written.
std::filesystem::path expand_home(const std::string& path, const std::filesystem::path& home);

// The file stem (the whole name when its only "." begins it), its first 64 characters with every
// one but ASCII letters, digits, "-", "." and "_" made "-"; "database" when that leaves "", "."
// or "..".
std::string default_database_name(const std::filesystem::path& path);

// Whether ~/.config/systemd/user/tarnwick.service can be asked for its metadata (links followed).
bool daemon_unit_exists(const std::filesystem::path& home);

}  // namespace tarnwick::imports
