#pragma once
// Atomic writes: a reader sees the whole old file or the whole new one, never a mixture, and once
// a write answers success the new contents and the directory entry have reached the disk. The
// caller holds whatever lock guards the target; these take none.

#include <cstdint>
#include <filesystem>
#include <span>

#include "system/file_ops.hpp"
#include "util/io_error.hpp"
#include "util/result.hpp"

namespace tarnwick::store {

// Replaces the target, whether or not it exists; the target ends with mode 0600. A failure of the
// final directory flush is answered although the target holds the new contents by then.
kdbxmill::Result<void, kdbxmill::IoError> write_atomic(const std::filesystem::path& target,
                                                       std::span<const std::uint8_t> bytes,
                                                       const system::FileOps& ops = system::real_file_ops());

// As write_atomic, but an existing target is left alone and the system's file-exists error
// answered.
kdbxmill::Result<void, kdbxmill::IoError> write_new_atomic(const std::filesystem::path& target,
                                                           std::span<const std::uint8_t> bytes,
                                                           const system::FileOps& ops = system::real_file_ops());

// Flushes the directory that holds the path.
kdbxmill::Result<void, kdbxmill::IoError> sync_parent_dir(const std::filesystem::path& path,
                                                          const system::FileOps& ops = system::real_file_ops());

}  // namespace tarnwick::store
