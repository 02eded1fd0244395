/*
 * Names and opens lock files, takes the exclusive lock for a database, and creates directory
 * chains. lock_database opens the file through open_lock_file before locking it, and the FileLock
 * it returns takes over the open file.
 */
#include "store/file_lock.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include <fmt/format.h>

#include "system/io_errors.hpp"
#include "system/path_parts.hpp"
#include "system/path_text.hpp"

namespace tarnwick::store {

namespace {

constexpr mode_t lock_file_mode = 0600;

}  // namespace

std::filesystem::path database_lock_path(const std::filesystem::path& database)
{
    // Appended after the extension: a.kdbx gives a.kdbx.lock-twk.
    return database.native() + ".lock-twk";
}

std::filesystem::path state_lock_path(const std::filesystem::path& state_file)
{
    // Here the extension is replaced: state.json gives state.lock.
    return std::filesystem::path(state_file).replace_extension("lock");
}

Result<system::File, IoError> open_lock_file(const std::filesystem::path& path, const system::FileOps& ops)
{
    // O_EXCL makes creation fail on anything already under the name, a link included; only that
    // case goes on to the checks below.
    auto created = ops.open(path, O_WRONLY | O_CREAT | O_EXCL, lock_file_mode);
    if (created || created.error().os_code != EEXIST)
        return created;
    const struct stat info = TRY(ops.link_status(path));
    if (S_ISLNK(info.st_mode))
        return kdbxmill::fail(
            system::io_error_of_kind(EINVAL, fmt::format("{} is a link, not a lock file", system::path_text(path))));
    // O_NOFOLLOW: a link put in its place since the look above makes the open fail.
    system::File file = TRY(ops.open(path, O_WRONLY | O_NOFOLLOW));
    // A mode that cannot be narrowed leaves a lock that still works.
    (void)ops.set_mode(file, lock_file_mode);
    return file;
}

Result<FileLock, IoError> lock_database(const std::filesystem::path& database, const system::FileOps& ops)
{
    system::File file = TRY(open_lock_file(database_lock_path(database), ops));
    TRY(ops.lock_exclusive(file, true));
    return FileLock(std::move(file));
}

Result<void, IoError> make_dirs(const std::filesystem::path& dir, mode_t mode, const system::FileOps& ops)
{
    // The deepest directory is tried first, climbing only on ENOENT: for a/b without a, a is made
    // and then a/b again.
    auto made = ops.make_dir(dir, mode);
    if (made || made.error().os_code == EEXIST)
        return {};
    if (made.error().os_code != ENOENT)
        return made;
    const std::filesystem::path parent = system::parent_of(dir);
    // The climb ends at an empty parent or at a root that is its own parent.
    if (parent.empty() || parent == dir)
        return made;
    TRY(make_dirs(parent, mode, ops));
    made = ops.make_dir(dir, mode);
    // Another process may have made it since the first try.
    if (!made && made.error().os_code == EEXIST)
        return {};
    return made;
}

}  // namespace tarnwick::store
