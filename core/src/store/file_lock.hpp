#pragma once
// The locks that order the writers of a file: an exclusive advisory flock on a lock file beside
// what it guards. Every acquisition opens its own descriptor, so two holders in one process
// exclude each other as two processes do. Lock files stay behind, empty, mode 0600.

#include <filesystem>
#include <optional>

#include "system/file.hpp"
#include "system/file_ops.hpp"
#include "util/io_error.hpp"
#include "util/result.hpp"

namespace tarnwick::store {

using kdbxmill::IoError;
using kdbxmill::Result;

// Holding the value holds the lock; dropping it closes the descriptor, which releases it.
class FileLock {
public:
    explicit FileLock(system::File file) : file_(std::move(file)) {}
    FileLock(FileLock&&) noexcept = default;
    FileLock& operator=(FileLock&&) noexcept = default;

    const std::filesystem::path& path() const { return file_.path(); }

private:
    system::File file_;
};

// "<database path>.lock-twk": the lock file of a database (or of the configuration file).
std::filesystem::path database_lock_path(const std::filesystem::path& database);
// The state file's path with the extension "lock".
std::filesystem::path state_lock_path(const std::filesystem::path& state_file);

// Opens the lock file write-only, creating it with mode 0600; an existing one must not be a
// symbolic link ("{} is a link, not a lock file") and is narrowed to mode 0600.
Result<system::File, IoError> open_lock_file(const std::filesystem::path& path,
                                             const system::FileOps& ops = system::real_file_ops());

// Waits as long as another holder keeps the database's lock.
Result<FileLock, IoError> lock_database(const std::filesystem::path& database,
                                        const system::FileOps& ops = system::real_file_ops());

// Makes the directory and its missing ancestors, each new one with the given mode.
Result<void, IoError> make_dirs(const std::filesystem::path& dir, mode_t mode,
                                const system::FileOps& ops = system::real_file_ops());

}  // namespace tarnwick::store
