/*
 * Takes the exclusive lock on a database's sync state. Both entry points open the lock file
 * through one helper and ask for the lock on it, one waiting and the other not, then hand the open
 * file to the FileLock they return.
 */
#include "sync/state_lock.hpp"

#include <cerrno>

#include "system/path_parts.hpp"

namespace tarnwick::sync {

namespace {

constexpr mode_t state_dir_mode = 0700;

// The state lock file opened, its directory made first.
kdbxmill::Result<system::File, SyncError> open_state_lock(const std::filesystem::path& state_file, const system::FileOps& ops)
{
    const std::filesystem::path dir = system::parent_of(state_file);
    // A bare file name has no directory part, so there is nothing to make.
    if (!dir.empty())
        TRY_WITH(store::make_dirs(dir, state_dir_mode, ops), SyncError::io);
    return TRY_WITH(store::open_lock_file(store::state_lock_path(state_file), ops), SyncError::io);
}

}  // namespace

kdbxmill::Result<store::FileLock, SyncError> lock_state_dir(const std::filesystem::path& state_file, const system::FileOps& ops)
{
    system::File file = TRY(open_state_lock(state_file, ops));
    TRY_WITH(ops.lock_exclusive(file, true), SyncError::io);
    return store::FileLock(std::move(file));
}

kdbxmill::Result<std::optional<store::FileLock>, SyncError> try_lock_state_dir(const std::filesystem::path& state_file,
                                                              const system::FileOps& ops)
{
    system::File file = TRY(open_state_lock(state_file, ops));
    auto locked = ops.lock_exclusive(file, false);
    if (!locked) {
        // Contention is an ordinary answer here, a success holding nothing; any other failure to
        // lock stays an error.
        if (locked.error().os_code == EWOULDBLOCK)
            return std::nullopt;
        return kdbxmill::fail(SyncError::io(std::move(locked.error())));
    }
    return store::FileLock(std::move(file));
}

}  // namespace tarnwick::sync
