#pragma once
// The browser socket's folder must be the user's own: a real folder (no symbolic link), owned by
// the real user, with no permission for group or others. The socket's modes are its only access
// control, and in the /tmp fallback another user could have made the folder first.

#include <filesystem>

#include "util/io_error.hpp"
#include "util/result.hpp"

namespace tarnwick::browser {

// Checks the folder of the socket's path; the error says what is wrong with it.
kdbxmill::Result<void, kdbxmill::IoError> check_socket_folder(const std::filesystem::path& socket);

}  // namespace tarnwick::browser
