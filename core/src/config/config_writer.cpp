/*
 * Carries out a change to config.toml as one read, modify and write sequence under the file's
 * lock. The change runs on a local Config, so every early return leaves the shared copy as it was.
 * change_config is change_config_if with a change that always accepts, and keep_aside steps in
 * between an accepted change and the save when the file did not load.
 */
#include "config/config_writer.hpp"

#include <fmt/format.h>

#include "store/atomic_write.hpp"
#include "store/file_lock.hpp"
#include "store/time_text.hpp"
#include "system/io_errors.hpp"
#include "system/path_text.hpp"

namespace tarnwick::config {
namespace {

// Copies the file that did not load to a new sibling before it is replaced.
kdbxmill::Result<void, ConfigError> keep_aside(const std::filesystem::path& config_path, const system::Clock& clock,
                                               const system::FileOps& ops, const system::Warnings& warnings)
{
    // Reads raw bytes and does not parse them, so content that is broken TOML or not even UTF-8 is
    // copied exactly as it stands.
    auto bytes = system::read_file(config_path, ops);
    if (!bytes) {
        if (system::is_not_found(bytes.error()))
            return {};  // gone since the load: nothing is lost by saving
        return kdbxmill::fail(ConfigError::io(std::move(bytes).error()));
    }
    std::filesystem::path aside = config_path;
    aside += ".unreadable-" + store::backup_timestamp(clock);
    TRY_WITH(store::write_new_atomic(aside, *bytes, ops), ConfigError::io);
    warnings.warn(fmt::format("{} did not load; kept it as {} before saving over it", system::path_text(config_path),
                              system::path_text(aside)));
    return {};
}

}  // namespace

kdbxmill::Result<void, ConfigError> change_config(const std::filesystem::path& config_path, Config& shared,
                                                  const std::function<void(Config&)>& change,
                                                  const system::Clock& clock, const system::FileOps& ops,
                                                  const system::Warnings& warnings)
{
    // The wrapped change always answers true, so the bool result says nothing and is dropped; only
    // errors are passed on.
    TRY(change_config_if(
        config_path, shared,
        [&](Config& config) {
            change(config);
            return true;
        },
        clock, ops, warnings));
    return {};
}

kdbxmill::Result<bool, ConfigError> change_config_if(const std::filesystem::path& config_path, Config& shared,
                                                     const std::function<bool(Config&)>& change,
                                                     const system::Clock& clock, const system::FileOps& ops,
                                                     const system::Warnings& warnings)
{
    // The lock file lies beside the configuration, so its folder must exist before the first save.
    if (const std::filesystem::path parent = config_path.parent_path(); !parent.empty())
        TRY_WITH(store::make_dirs(parent, 0700, ops), ConfigError::io);
    // Taken before the load and held until return. Were it taken only for the save, another writer
    // could save in between and its change would be overwritten.
    const store::FileLock lock = TRY_WITH(store::lock_database(config_path, ops), ConfigError::io);
    auto loaded = Config::load(config_path, ops);
    // The file wins over the shared copy, since another process may have changed it. A missing
    // file counts as loaded and starts from the defaults; the shared copy is the base only when
    // the load failed.
    Config config = loaded ? std::move(*loaded) : shared;
    if (!change(config))
        return false;
    // Runs after the change was accepted, so a declined change leaves no extra copy behind, and
    // before the save, which would replace the only original.
    if (!loaded)
        TRY(keep_aside(config_path, clock, ops, warnings));
    TRY(config.save(config_path, ops));
    shared = std::move(config);
    return true;
}

}  // namespace tarnwick::config
