#pragma once
// The lock of a database's sync state: the state file's lock file (store/file_lock.hpp), its
// directory made (mode 0700) when missing.

#include <filesystem>
#include <optional>

#include "store/file_lock.hpp"
#include "sync/sync_error.hpp"
#include "system/file_ops.hpp"
#include "util/result.hpp"

namespace tarnwick::sync {

kdbxmill::Result<store::FileLock, SyncError> lock_state_dir(const std::filesystem::path& state_file,
                                           const system::FileOps& ops = system::real_file_ops());
// The same without waiting: nothing when another holder has it.
kdbxmill::Result<std::optional<store::FileLock>, SyncError> try_lock_state_dir(const std::filesystem::path& state_file,
                                                              const system::FileOps& ops = system::real_file_ops());

}  // namespace tarnwick::sync
