#pragma once
// The user's folders as the XDG base-directory rules name them: an XDG variable holding an
// absolute path wins, otherwise a folder under the home directory (HOME, else the password
// database's entry for the user).

#include <filesystem>
#include <optional>

namespace tarnwick::system {

std::optional<std::filesystem::path> home_directory();
// XDG_CONFIG_HOME, or ~/.config.
std::optional<std::filesystem::path> config_home();
// XDG_DATA_HOME, or ~/.local/share.
std::optional<std::filesystem::path> data_home();

}  // namespace tarnwick::system
