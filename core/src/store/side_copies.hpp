#pragma once
// Side copies of a database lie beside it, named "{stem}.{marker}-{time}.{extension}" (or
// "{name}.{marker}-{time}" for a name without a dot), the time a time text, so that the copies of
// one kind sort by name in time order. Markers in use: "backup" and "conflict".

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "system/file_ops.hpp"
#include "util/io_error.hpp"
#include "util/result.hpp"

namespace tarnwick::store {

inline constexpr std::string_view backup_marker = "backup";

// The name split at its last dot: a name starting with its only dot has an empty stem.
std::string side_copy_name(std::string_view file_name, std::string_view marker, std::string_view time_text);
// The side copy's path for the database, marker and time text, in the database's directory.
std::filesystem::path side_copy_path(const std::filesystem::path& database, std::string_view marker,
                                     std::string_view time_text);
// The "backup" side copy's path.
std::filesystem::path backup_path(const std::filesystem::path& database, std::string_view time_text);

// Whether `name` is a side copy's name of the file `file_name` with this marker and extra suffix:
// its middle part must be a time text.
bool is_side_copy_name(std::string_view file_name, std::string_view marker, std::string_view extra,
                       std::string_view name);

// The side copies of the database with this marker and extra suffix (such as ".resolved" after a
// settled conflict copy), sorted ascending by name. Only names whose middle part is a time text
// count: a file such as "Passwords.backup-1.kdbx" is the user's own, not a copy.
kdbxmill::Result<std::vector<std::filesystem::path>, kdbxmill::IoError> list_side_copies(
    const std::filesystem::path& database, std::string_view marker, std::string_view extra,
    const system::FileOps& ops = system::real_file_ops());

// Removes all but the newest `keep` of them (0 removes all), oldest first, stopping at the first
// removal that fails; answers the removed paths.
kdbxmill::Result<std::vector<std::filesystem::path>, kdbxmill::IoError> prune_side_copies(
    const std::filesystem::path& database, std::string_view marker, std::string_view extra, std::size_t keep,
    const system::FileOps& ops = system::real_file_ops());

}  // namespace tarnwick::store
