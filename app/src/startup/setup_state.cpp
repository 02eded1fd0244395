/*
 * Builds the application's state at start: it finds the folders, loads the configuration, sweeps
 * stale temporary files, prepares quick unlock and registers the AppState. The order matters,
 * since the sweep and quick unlock both read the loaded configuration and the inputs are moved
 * away at the end. Only a missing configuration or data home stops the start.
 */
#include "startup/setup_state.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

#include <fmt/format.h>

#include "startup/lock_setup.hpp"
#include "system/app_id.hpp"
#include "system/user_dirs.hpp"

namespace tarnwick::app {

namespace {

bool temp_name(std::string_view name)
{
    // ".tmp" and six ASCII letters or digits make 10 characters: ".tmpA1b2C3" matches,
    // ".tmp-1b2C3" does not.
    if (name.size() != 10 || !name.starts_with(".tmp"))
        return false;
    return std::all_of(name.begin() + 4, name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
}

}  // namespace

std::vector<std::filesystem::path> sweep_directories(const config::Config& config,
                                                     const std::filesystem::path& sync_dir)
{
    std::vector<std::filesystem::path> directories;
    // An empty path or a bare "/" has no relative part and names no file, so it adds no directory.
    for (const config::DatabaseEntry& database : config.database)
        if (database.path.has_relative_path())
            directories.push_back(database.path.parent_path());
    directories.push_back(sync_dir);
    // std::unique removes only neighbouring duplicates, hence the sort: /b, /a, /b becomes /a, /b,
    // /b and then /a, /b.
    std::sort(directories.begin(), directories.end());
    directories.erase(std::unique(directories.begin(), directories.end()), directories.end());
    return directories;
}

void sweep_stale_temp_files(const std::vector<std::filesystem::path>& directories,
                            std::chrono::system_clock::time_point now)
{
    const auto now_secs = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    for (const std::filesystem::path& directory : directories) {
        std::error_code error;
        std::filesystem::directory_iterator entries(directory, error);
        // A directory that is missing or cannot be read is passed over, and the others are still
        // swept.
        if (error)
            continue;
        for (const auto& entry : entries) {
            const std::string name = entry.path().filename().string();
            if (!temp_name(name))
                continue;
            struct stat status{};
            // lstat does not follow links, so a symbolic link with a matching name is left alone,
            // as is a directory.
            if (lstat(entry.path().c_str(), &status) != 0 || !S_ISREG(status.st_mode))
                continue;
            // Younger files may belong to a write still under way. With now at 10000, a file
            // changed at 6400 is removed and one changed at 6401 is kept.
            if (status.st_mtim.tv_sec > now_secs - 3600)
                continue;
            std::filesystem::remove(entry.path(), error);
        }
    }
}

kdbxmill::Result<void, std::string> setup_state(AppHandle& app)
{
    auto config_home = system::config_home();
    if (!config_home)
        return kdbxmill::fail(std::string("the configuration folder cannot be found: no home directory"));
    auto data_home = system::data_home();
    if (!data_home)
        return kdbxmill::fail(std::string("the data folder cannot be found: no home directory"));
    AppStateInputs inputs;
    inputs.config_path = *config_home / system::application_id / "config.toml";
    inputs.sync_dir = *data_home / system::application_id / "sync";
    // A configuration that fails to load is reported on stderr and does not end the start;
    // inputs.config then keeps its default values.
    if (auto loaded = config::Config::load(inputs.config_path))
        inputs.config = std::move(*loaded);
    else
        fmt::print(stderr, "{}: {}; starting with defaults\n", inputs.config_path.string(), loaded.error().message());
    sweep_stale_temp_files(sweep_directories(inputs.config, inputs.sync_dir), std::chrono::system_clock::now());
    setup_quick_unlock(inputs);
    // This reads the inputs, so it must come before they are moved into the AppState. The result
    // is ignored, and the start goes on either way.
    if (inputs.config.settings.lock_memory)
        (void)app.services().apply_memory_lock(true);
    (void)app.states().manage(std::make_shared<AppState>(std::move(inputs)));
    return {};
}

}  // namespace tarnwick::app
