/*
 * Moves the configuration between disk and Config. Loading reads the bytes, checks that they are
 * UTF-8 and leaves the TOML work to config_from_text; saving goes through config_to_text and an
 * atomic write. File errors and text errors both come back as ConfigError.
 */
#include <cerrno>

#include "config/config.hpp"
#include "store/atomic_write.hpp"
#include "store/file_lock.hpp"
#include "system/app_id.hpp"
#include "system/io_errors.hpp"
#include "system/user_dirs.hpp"
#include "util/utf8.hpp"

namespace tarnwick::config {

std::optional<std::filesystem::path> default_config_path()
{
    const auto home = system::config_home();
    if (!home)
        return std::nullopt;
    return *home / system::application_id / "config.toml";
}

kdbxmill::Result<Config, ConfigError> Config::load(const std::filesystem::path& path, const system::FileOps& ops)
{
    auto bytes = system::read_file(path, ops);
    if (!bytes) {
        // Only absence gives the defaults. Any other read error is returned, so the caller can
        // tell a file it may not read from one that isn't there.
        if (system::is_not_found(bytes.error()))
            return Config{};
        return kdbxmill::fail(ConfigError::io(std::move(bytes).error()));
    }
    const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    if (!kdbxmill::is_valid_utf8(text))
        return kdbxmill::fail(ConfigError::io(system::io_error_of_kind(EINVAL, "stream did not contain valid UTF-8")));
    return config_from_text(text);
}

kdbxmill::Result<void, ConfigError> Config::save(const std::filesystem::path& path, const system::FileOps& ops) const
{
    if (const std::filesystem::path parent = path.parent_path(); !parent.empty())
        TRY_WITH(store::make_dirs(parent, 0700, ops), ConfigError::io);
    // The whole text exists before the file is touched, so a failed conversion leaves the old
    // content in place.
    const std::string text = TRY(config_to_text(*this));
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    TRY_WITH(store::write_atomic(path, bytes, ops), ConfigError::io);
    return {};
}

}  // namespace tarnwick::config
