#pragma once
// The operations on the list of remembered databases beyond Config's own: each finds a database
// by the first entry whose path equals the given one, component by component.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.hpp"

namespace tarnwick::config {

// Equal when the sequences of components are: "/" is a root component, empty components are
// dropped, "." is dropped except as the very first component, ".." stays as it is, bytes compare
// exactly. Nothing is resolved on the file system.
bool same_database_path(const std::filesystem::path& a, const std::filesystem::path& b);
// The components that comparison uses, as views into the path's text.
std::vector<std::string_view> path_components(const std::filesystem::path& path);

// Gives the database its remote, keeping the entry's place; an unknown database is appended.
void set_database_remote(std::vector<DatabaseEntry>& list, const std::filesystem::path& path,
                         std::string remote_url, std::string username);

// An open of the database: its entry (or a new one) goes first with this open's key file (unset
// when none was used) and last_opened set to the time text.
void record_open(std::vector<DatabaseEntry>& list, const std::filesystem::path& path,
                 std::optional<std::filesystem::path> key_file, std::string time_text);

// The user's quick-unlock choice for a remembered database; an unknown one is left alone.
void apply_quick_unlock_choice(std::vector<DatabaseEntry>& list, const std::filesystem::path& path, bool on);

}  // namespace tarnwick::config
