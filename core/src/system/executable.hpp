#pragma once
// The path of the running program, as the kernel knows it (/proc/self/exe): what a start at login
// runs again.

#include <filesystem>
#include <string>

#include "util/result.hpp"

namespace tarnwick::system {

// The link's target; the system error's text when it cannot be read.
kdbxmill::Result<std::filesystem::path, std::string> current_executable_path();

}  // namespace tarnwick::system
