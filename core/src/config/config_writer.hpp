#pragma once
// The one road of every writer of config.toml: under the caller's lock of the shared copy, take
// the file's lock, load the file (or start from the shared copy when it does not load), change,
// save, and only then replace the shared copy. A file that did not load is kept aside as
// "config.toml.unreadable-<time text>" before anything is saved over it, so that one typo never
// costs the remembered databases and remotes.

#include <filesystem>
#include <functional>

#include "config/config.hpp"
#include "system/clock.hpp"
#include "system/file_ops.hpp"
#include "system/warnings.hpp"

namespace tarnwick::config {

// `shared` is the in-memory copy (AppState's), whose mutex the caller holds across the call; it
// is replaced by the saved Config only when the save succeeded. A failure to take the file lock,
// to keep an unreadable file aside, or to save abandons the change and leaves file and copy alone.
kdbxmill::Result<void, ConfigError> change_config(const std::filesystem::path& config_path, Config& shared,
                                                  const std::function<void(Config&)>& change,
                                                  const system::Clock& clock = system::system_clock(),
                                                  const system::FileOps& ops = system::real_file_ops(),
                                                  const system::Warnings& warnings = system::standard_error_warnings());

// As change_config, but `change` may decline by answering false: then nothing is saved, the copy
// stays as it was, and the answer is false.
kdbxmill::Result<bool, ConfigError> change_config_if(const std::filesystem::path& config_path, Config& shared,
                                                     const std::function<bool(Config&)>& change,
                                                     const system::Clock& clock = system::system_clock(),
                                                     const system::FileOps& ops = system::real_file_ops(),
                                                     const system::Warnings& warnings = system::standard_error_warnings());

}  // namespace tarnwick::config
