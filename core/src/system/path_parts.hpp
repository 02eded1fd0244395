#pragma once
// The parts of a path, taken from its text alone: nothing is resolved and nothing is asked of the
// file system (except the working directory, for a relative path made absolute). Empty and "."
// components count for nothing, ".." counts as a component of its own.

#include <filesystem>
#include <optional>
#include <string>

#include "system/file_ops.hpp"

namespace tarnwick::system {

// The last component; none for a path without one ("", "/") or ending in "..".
std::optional<std::string> file_name_of(const std::filesystem::path& path);
// Whether both paths name the same place by their text: both absolute or both relative, with
// the same components ("/home/u//db.kdbx", "/home/u/./db.kdbx" and "/home/u/db.kdbx/" alike).
bool same_components(const std::filesystem::path& a, const std::filesystem::path& b);
// The path without its last component; empty when nothing is left of it ("name", "", "/").
std::filesystem::path parent_of(const std::filesystem::path& path);

// The path made absolute without resolving anything: a relative path goes after the working
// directory; "." components and repeated separators are dropped; ".." stays; a trailing separator
// stays; exactly two leading separators are kept, three or more become one. An empty path is
// refused with "cannot make an empty path absolute".
Result<std::filesystem::path, IoError> absolute_lexically(const std::filesystem::path& path,
                                                          const FileOps& ops = real_file_ops());

}  // namespace tarnwick::system
