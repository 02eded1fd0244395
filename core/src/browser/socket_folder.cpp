/*
 * Decides from a single lstat whether the socket's folder belongs to the user alone, and stops at
 * the first condition that fails, so the error names just that one.
 */
#include "browser/socket_folder.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "system/path_text.hpp"

namespace tarnwick::browser {

kdbxmill::Result<void, kdbxmill::IoError> check_socket_folder(const std::filesystem::path& socket)
{
    const std::filesystem::path folder = socket.parent_path();
    if (folder.empty())
        return kdbxmill::fail(kdbxmill::IoError::message_only("the socket has no directory"));
    struct stat status {};
    // lstat looks at a symbolic link itself, which then fails the directory test even if it points
    // to a proper folder.
    if (::lstat(folder.c_str(), &status) != 0)
        return kdbxmill::fail(kdbxmill::IoError::from_errno(errno));
    const std::string name = system::path_text(folder);
    if (!S_ISDIR(status.st_mode))
        return kdbxmill::fail(kdbxmill::IoError::message_only(fmt::format("{} is not a directory", name)));
    if (status.st_uid != ::getuid())
        return kdbxmill::fail(kdbxmill::IoError::message_only(fmt::format("{} belongs to another user", name)));
    // Mode 0700 leaves 0 under the mask and passes; 0750 leaves 050 and is refused, shown as "mode
    // 750".
    if ((status.st_mode & 077) != 0)
        return kdbxmill::fail(kdbxmill::IoError::message_only(
            fmt::format("{} is open to other users (mode {:o})", name, status.st_mode & 07777)));
    return {};
}

}  // namespace tarnwick::browser
