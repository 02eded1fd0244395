#pragma once
// The configuration file's content: the user's settings, the databases the application remembers
// and the record of a past export, read from and written to config.toml.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "config/config_error.hpp"
#include "system/file_ops.hpp"
#include "util/result.hpp"
#include "vault/view/entry_sort.hpp"

namespace tarnwick::config {

using vault::EntrySort;

struct Settings {
    std::uint64_t lock_after_secs = 300;  // 0: no idle locking
    bool lock_on_hide = false;
    std::uint64_t clipboard_clear_secs = 30;
    std::size_t backups_to_keep = 10;
    std::uint64_t poll_interval_secs = 300;  // 0: no automatic sync passes
    std::uint64_t password_check_days = 14;  // 0: never ask again
    bool browser_integration = false;
    EntrySort entry_sort = EntrySort::Title;
    bool ssh_agent = false;
    bool lock_memory = false;

    friend bool operator==(const Settings&, const Settings&) = default;
};

// One remembered database; the path identifies it (compared component by component).
struct DatabaseEntry {
    std::filesystem::path path = {};
    std::optional<std::filesystem::path> key_file = {};
    std::optional<std::string> last_opened = {};       // time text
    std::optional<std::string> remote_url = {};        // set and unset together with username
    std::optional<std::string> username = {};
    std::optional<std::string> password_checked = {};  // time text
    std::optional<bool> quick_unlock = {};             // unset: never chosen

    bool has_remote() const { return remote_url.has_value(); }
    friend bool operator==(const DatabaseEntry&, const DatabaseEntry&) = default;
};

struct KindCount {
    std::string kind;
    std::uint32_t count = 0;
    friend bool operator==(const KindCount&, const KindCount&) = default;
};

// Carried through unchanged: nothing in the application makes or changes one.
struct LastExport {
    std::string at;
    std::string database;
    std::vector<KindCount> counts;
    friend bool operator==(const LastExport&, const LastExport&) = default;
};

struct Config {
    Settings settings;
    std::vector<DatabaseEntry> database;  // most recently opened first
    std::optional<LastExport> last_export;

    // The file's content; a missing file gives the defaults and creates nothing. Takes no lock.
    static kdbxmill::Result<Config, ConfigError> load(const std::filesystem::path& path,
                                                      const system::FileOps& ops = system::real_file_ops());
    // Replaces the file atomically (mode 0600), making its directory (mode 0700) when missing.
    // Takes no lock: writers go through change_config.
    kdbxmill::Result<void, ConfigError> save(const std::filesystem::path& path,
                                             const system::FileOps& ops = system::real_file_ops()) const;

    // The remembered databases: the first entry whose path equals the given one.
    const DatabaseEntry* entry(const std::filesystem::path& path) const;
    void clear_remote(const std::filesystem::path& path);
    void set_key_file(const std::filesystem::path& path, std::optional<std::filesystem::path> key_file);
    void set_password_checked(const std::filesystem::path& path, std::string time_text);
    // Removes every entry with an equal path.
    void remove_database(const std::filesystem::path& path);

    friend bool operator==(const Config&, const Config&) = default;
};

// "<XDG_CONFIG_HOME or ~/.config>/<application identifier>/config.toml"; none without a home.
std::optional<std::filesystem::path> default_config_path();

// The text Config::load reads and Config::save writes.
kdbxmill::Result<Config, ConfigError> config_from_text(std::string_view text);
kdbxmill::Result<std::string, ConfigError> config_to_text(const Config& config);

}  // namespace tarnwick::config
