#include "store/database_file_replacement.hpp"

#include <cerrno>

#include "store/atomic_write.hpp"
#include "store/side_copies.hpp"
#include "store/temp_file.hpp"
#include "store/time_text.hpp"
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

// The time text one millisecond later; none for a text of another form or past the year 9999.
std::optional<std::string> next_time_text(std::string_view text)
{
    const auto instant = parse_time_text(text);
    if (!instant)
        return std::nullopt;
    const std::uint32_t next_millis = instant->nanos() / 1'000'000 + 1;
    const auto next = next_millis == 1000 ? kdbxmill::Timestamp::from_unix(instant->unix_seconds() + 1)
                                          : kdbxmill::Timestamp::from_unix(instant->unix_seconds(), next_millis * 1'000'000);
    if (!next || next->civil().year > 9999)
        return std::nullopt;
    return store::time_text(*next);
}

// The time text the next backup may take: this one, or the millisecond after the newest backup's
// when that is not older (saves within one millisecond, a clock set back), so that a new backup's
// name always sorts after the earlier ones, also after pruning freed an older name.
std::string first_backup_time(const std::filesystem::path& database, std::string_view time_text,
                              const system::FileOps& ops)
{
    std::string stamp(time_text);
    const auto listed = list_side_copies(database, backup_marker, "", ops);
    if (!listed || listed->empty())
        return stamp;
    const std::string ours = backup_path(database, stamp).filename().string();
    const std::string newest = listed->back().filename().string();
    const std::size_t at = ours.find(stamp);
    if (at == std::string::npos || newest.size() != ours.size() || newest < ours)
        return stamp;
    const std::optional<std::string> after = next_time_text(std::string_view(newest).substr(at, stamp.size()));
    return after ? *after : stamp;
}

// Two saves within one millisecond would want the same backup name: the later one takes the next
// free millisecond, so that the names keep the time-text form, sort in the order the copies were
// made and are pruned by the same rule. Bounded by a second's worth of names.
Result<std::filesystem::path, IoError> keep_backup_under_free_name(const std::filesystem::path& database,
                                                                   std::string_view time_text,
                                                                   const system::FileOps& ops)
{
    constexpr int most_names = 1000;
    std::string stamp = first_backup_time(database, time_text, ops);
    for (int tried = 1;; ++tried) {
        const std::filesystem::path backup = backup_path(database, stamp);
        auto kept = keep_backup(database, backup, ops);
        if (kept)
            return backup;
        const std::optional<std::string> next = next_time_text(stamp);
        if (kept.error().os_code != EEXIST || !next || tried == most_names)
            return kdbxmill::fail(std::move(kept.error()));
        stamp = *next;
    }
}

}  // namespace

Result<FileReplacement, IoError> replace_database_file_in_place(const std::filesystem::path& database,
                                                                std::span<const std::uint8_t> bytes,
                                                                std::string_view time_text,
                                                                const system::FileOps& ops)
{
    if (system::parent_of(database).empty())
        return kdbxmill::fail(system::no_parent_directory(database));
    TempFile temp = TRY(TempFile::create_beside(database, ops));
    TRY(temp.append(bytes));
    return replace_database_file_in_place(database, std::move(temp), time_text, ops);
}

Result<FileReplacement, IoError> replace_database_file_in_place(const std::filesystem::path& database, TempFile temp,
                                                                std::string_view time_text, const system::FileOps& ops)
{
    TRY(temp.flush());
    FileReplacement done;
    if (ops.status(database)) {
        done.backup = TRY(keep_backup_under_free_name(database, time_text, ops));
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
