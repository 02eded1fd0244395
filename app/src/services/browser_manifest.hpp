#pragma once
// The Firefox manifest as the application switches it: pointed at the running program (its
// AppImage when it was started from one) or withdrawn, for the browser settings and for the
// services applied after a settings change.

#include <filesystem>
#include <optional>
#include <string>

#include "services/services.hpp"
#include "util/result.hpp"

namespace tarnwick::app {

// HOME, or none when it is not set.
std::optional<std::filesystem::path> home_folder();

// The program Firefox is to start: the AppImage file named by APPIMAGE, else the running program.
kdbxmill::Result<std::filesystem::path, std::string> manifest_program(const Services& services);

// Enabled: the manifest names this program (a foreign one moved aside); disabled: ours is
// withdrawn. The error's text ("HOME is not set", or the file system's).
kdbxmill::Result<void, std::string> set_browser_manifest(const Services& services, bool enabled);

}  // namespace tarnwick::app
