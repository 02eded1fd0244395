#include "store/database_file_replacement.hpp"

#include <cerrno>

#include "store/atomic_write.hpp"
#include "store/side_copies.hpp"
#include "store/temp_file.hpp"
#include "system/io_errors.hpp"
#include "system/path_parts.hpp"

namespace tarnwick::store {

namespace {

using kdbxmill::IoError;
using kdbxmill::Result;

// The current file kept under the backup name: a hard link shares its contents and mode; where
// the file system has no hard links, a full copy is written instead.
Result<void, IoError> keep_backup(const std::filesystem::path& database, const std::filesystem::path& backup,
                                  const system::FileOps& ops)
{
    auto linked = ops.hard_link(database, backup);
    if (linked || linked.error().os_code == EEXIST)
        return linked;
    const std::vector<std::uint8_t> old_bytes = TRY(system::read_file(database, ops));
    return write_new_atomic(backup, old_bytes, ops);
}

}  // namespace

Result<FileReplacement, IoError> replace_database_file_in_place(const std::filesystem::path& database,
                                                                std::span<const std::uint8_t> bytes,
                                                                std::string_view time_text,
                                                                const system::FileOps& ops)
{
    if (system::parent_of(database).empty())
        return kdbxmill::fail(system::no_parent_directory(database));
    TempFile temp = TRY(TempFile::write_beside(database, bytes, ops));
    FileReplacement done;
    if (ops.status(database)) {
        const std::filesystem::path backup = backup_path(database, time_text);
        TRY(keep_backup(database, backup, ops));
        done.backup = backup;
    }
    TRY(ops.rename(temp.path(), database));
    temp.release();
    if (auto flushed = sync_parent_dir(database, ops); !flushed)
        done.unflushed = std::move(flushed.error());
    return done;
}

Result<std::optional<std::filesystem::path>, IoError> replace_database_file(const std::filesystem::path& database,
                                                                            std::span<const std::uint8_t> bytes,
                                                                            std::string_view time_text,
                                                                            const system::FileOps& ops)
{
    FileReplacement done = TRY(replace_database_file_in_place(database, bytes, time_text, ops));
    if (done.unflushed)
        return kdbxmill::fail(std::move(*done.unflushed));
    return std::move(done.backup);
}

}  // namespace tarnwick::store
