/*
 * Finds the user's base folders by falling through sources in order: the specific variable, then
 * the home directory, which itself comes from HOME or the password database. Nothing is created or
 * checked on disk, and an empty result means that no source gave a folder.
 */
#include "system/user_dirs.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace tarnwick::system {
namespace {

std::optional<std::filesystem::path> absolute_variable(const char* name)
{
    const char* value = std::getenv(name);
    // An empty value starts with its zero byte, so this test treats empty and relative values
    // alike as unset.
    if (value == nullptr || *value != '/')
        return std::nullopt;
    return std::filesystem::path(value);
}

std::optional<std::filesystem::path> xdg_or_home(const char* variable, const char* under_home)
{
    if (auto dir = absolute_variable(variable))
        return dir;
    if (auto home = home_directory())
        return *home / under_home;
    return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> home_directory()
{
    // Unlike the XDG variables, HOME is taken even when relative; only an empty value is passed
    // over.
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
        return std::filesystem::path(home);
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // A user without an entry is reported as success with `found` null, so both are tested. The
    // strings of `entry` lie in `buffer`, hence the copy into a path before returning.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && *found->pw_dir != '\0')
        return std::filesystem::path(found->pw_dir);
    return std::nullopt;
}

std::optional<std::filesystem::path> config_home()
{
    return xdg_or_home("XDG_CONFIG_HOME", ".config");
}

std::optional<std::filesystem::path> data_home()
{
    return xdg_or_home("XDG_DATA_HOME", ".local/share");
}

}  // namespace tarnwick::system
