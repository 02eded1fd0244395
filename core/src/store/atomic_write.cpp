#include "store/atomic_write.hpp"

#include <fcntl.h>

#include <cerrno>

#include "store/temp_file.hpp"
#include "system/io_errors.hpp"
#include "system/path_parts.hpp"

namespace tarnwick::store {

namespace {

using kdbxmill::IoError;
using kdbxmill::Result;

// Moves the file to a name no file has. Where the file system turns the no-replace rename down,
// a hard link under the new name (which fails on an existing name) and the old name's removal
// do the same.
Result<void, IoError> move_to_new_name(const std::filesystem::path& from, const std::filesystem::path& to,
                                       const system::FileOps& ops)
{
    if (!ops.lacks_rename_noreplace()) {
        auto renamed = ops.rename_noreplace(from, to);
        if (renamed || (renamed.error().os_code != EINVAL && renamed.error().os_code != ENOSYS))
            return renamed;
        if (renamed.error().os_code == ENOSYS)
            ops.note_lacks_rename_noreplace();
    }
    TRY(ops.hard_link(from, to));
    (void)ops.remove(from);  // the new name is in place; a leftover old name is only untidy
    return {};
}

// The temporary file written beside the target, moved there by `move`, the directory flushed.
template <class Move>
Result<void, IoError> write_through_temp(const std::filesystem::path& target, std::span<const std::uint8_t> bytes,
                                         const system::FileOps& ops, Move&& move)
{
    TempFile temp = TRY(TempFile::write_beside(target, bytes, ops));
    TRY(move(temp.path(), target));
    temp.release();
    return sync_parent_dir(target, ops);
}

}  // namespace

Result<void, IoError> write_atomic(const std::filesystem::path& target, std::span<const std::uint8_t> bytes,
                                   const system::FileOps& ops)
{
    return write_through_temp(target, bytes, ops, [&](const auto& from, const auto& to) { return ops.rename(from, to); });
}

Result<void, IoError> write_new_atomic(const std::filesystem::path& target, std::span<const std::uint8_t> bytes,
                                       const system::FileOps& ops)
{
    return write_through_temp(target, bytes, ops,
                              [&](const auto& from, const auto& to) { return move_to_new_name(from, to, ops); });
}

Result<void, IoError> sync_parent_dir(const std::filesystem::path& path, const system::FileOps& ops)
{
    const std::filesystem::path dir = system::parent_of(path);
    if (dir.empty())
        return kdbxmill::fail(system::no_parent_directory(path));
    const system::File handle = TRY(ops.open(dir, O_RDONLY | O_DIRECTORY));
    return ops.sync(handle);
}

}  // namespace tarnwick::store
