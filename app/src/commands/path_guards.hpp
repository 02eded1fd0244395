#pragma once
// The guards on file paths sent by the page: a path is used only when it is the open vault's, a
// remembered database's, or one the user chose in a native dialog since the last lock. Paths are
// compared as paths (equal bytes or equal components); nothing asks the file system.

#include <filesystem>
#include <optional>
#include <string>

#include "state/app_state.hpp"
#include "util/result.hpp"

namespace tarnwick::app {

using Guard = kdbxmill::Result<void, std::string>;

// A copy of the open vault's path, none while locked; the vault mutex is held only to copy it.
std::optional<std::filesystem::path> open_vault_path(AppState& state);

// The open vault's path or a remembered database: else "that path is not a database of this app".
Guard require_known_database(AppState& state, const std::filesystem::path& path);
// Chosen in a dialog since the last lock: else "choose the file in the dialog".
Guard require_picked_file(AppState& state, const std::filesystem::path& path);
// The open vault's path: else "that database is not open".
Guard require_open_database(AppState& state, const std::filesystem::path& path);
// The key file the first remembered entry for the path names, if any.
std::optional<std::filesystem::path> database_key_file(AppState& state, const std::filesystem::path& path);

// A file dialog's answer joins the picked paths exactly as the dialog gave it.
void remember_picked_path(AppState& state, const std::filesystem::path& path);

}  // namespace tarnwick::app
