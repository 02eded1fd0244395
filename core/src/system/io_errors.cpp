/*
 * Builds errors whose text names the path concerned. Adding a path rewrites only the text of the
 * error passed in, so its other contents stay.
 */
#include "system/io_errors.hpp"

#include <cerrno>

#include <fmt/format.h>

#include "system/path_text.hpp"

namespace tarnwick::system {

kdbxmill::IoError no_parent_directory(const std::filesystem::path& path)
{
    return io_error_of_kind(EINVAL, fmt::format("{} has no parent directory", path_text(path)));
}

kdbxmill::IoError at_path(kdbxmill::IoError error, const std::filesystem::path& path)
{
    error.text = fmt::format("{} at path {}", error.text, quoted_path(path));
    return error;
}

}  // namespace tarnwick::system
