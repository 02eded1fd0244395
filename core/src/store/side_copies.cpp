/*
 * Names the side copies of a database and finds or prunes the ones on disk. CopyNameFrame holds
 * the fixed text around the time; listing keeps the directory entries that fit it, sorted, and
 * pruning cuts the newest off that list and removes the rest. side_copy_name and CopyNameFrame
 * split the file name by the same rule, so both must change together, or new copies are no longer
 * found.
 */
#include "store/side_copies.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "store/time_text.hpp"
#include "system/io_errors.hpp"
#include "system/path_parts.hpp"
#include "system/path_text.hpp"
#include "util/utf8.hpp"

namespace tarnwick::store {

namespace {

using kdbxmill::IoError;
using kdbxmill::Result;

std::string database_file_name(const std::filesystem::path& database)
{
    return system::lossy_text(system::file_name_of(database).value_or(""));
}

// What every side copy of the database with this marker and extra suffix starts and ends with.
struct CopyNameFrame {
    std::string prefix;
    std::string suffix;

    CopyNameFrame(std::string_view name, std::string_view marker, std::string_view extra)
    {
        // "Passwords.kdbx" with marker "backup" and extra ".resolved" gives the prefix
        // "Passwords.backup-" and the suffix ".kdbx.resolved".
        const std::size_t dot = name.rfind('.');
        if (dot == std::string_view::npos) {
            prefix = fmt::format("{}.{}-", name, marker);
            suffix = std::string(extra);
        } else {
            prefix = fmt::format("{}.{}-", name.substr(0, dot), marker);
            suffix = fmt::format(".{}{}", name.substr(dot + 1), extra);
        }
    }

    bool frames(std::string_view name) const
    {
        // The exact length is tested first: it keeps prefix and suffix from overlapping and the
        // substr within the name. For the frame "Passwords.backup-" and ".kdbx" it is 17 + 20 + 5
        // = 42 characters.
        return name.size() == prefix.size() + time_text_length + suffix.size() && name.starts_with(prefix) &&
               name.ends_with(suffix) && is_time_text(name.substr(prefix.size(), time_text_length));
    }
};

}  // namespace

std::string side_copy_name(std::string_view file_name, std::string_view marker, std::string_view time_text)
{
    const std::size_t dot = file_name.rfind('.');
    if (dot == std::string_view::npos)
        return fmt::format("{}.{}-{}", file_name, marker, time_text);
    return fmt::format("{}.{}-{}.{}", file_name.substr(0, dot), marker, time_text, file_name.substr(dot + 1));
}

bool is_side_copy_name(std::string_view file_name, std::string_view marker, std::string_view extra,
                       std::string_view name)
{
    return CopyNameFrame(file_name, marker, extra).frames(name);
}

std::filesystem::path side_copy_path(const std::filesystem::path& database, std::string_view marker,
                                     std::string_view time_text)
{
    const std::string name = side_copy_name(database_file_name(database), marker, time_text);
    const std::filesystem::path dir = system::parent_of(database);
    // A path without a parent still gets a bare name here, whereas list_side_copies fails for it.
    return dir.empty() ? std::filesystem::path(name) : dir / name;
}

std::filesystem::path backup_path(const std::filesystem::path& database, std::string_view time_text)
{
    return side_copy_path(database, backup_marker, time_text);
}

Result<std::vector<std::filesystem::path>, IoError> list_side_copies(const std::filesystem::path& database,
                                                                     std::string_view marker, std::string_view extra,
                                                                     const system::FileOps& ops)
{
    const CopyNameFrame frame(database_file_name(database), marker, extra);
    const std::filesystem::path dir = system::parent_of(database);
    if (dir.empty())
        return kdbxmill::fail(system::no_parent_directory(database));
    std::vector<std::string> names = TRY(ops.list_dir(dir));
    // An entry that is not valid UTF-8 is dropped before the frame is tried, so pruning never
    // removes it.
    std::erase_if(names, [&](const std::string& name) { return !kdbxmill::is_valid_utf8(name) || !frame.frames(name); });
    // Prefix, suffix and the time's width are the same in all the names left, so name order is
    // time order; prune_side_copies relies on it.
    std::ranges::sort(names);
    std::vector<std::filesystem::path> copies;
    copies.reserve(names.size());
    for (const std::string& name : names)
        copies.push_back(dir / name);
    return copies;
}

Result<std::vector<std::filesystem::path>, IoError> prune_side_copies(const std::filesystem::path& database,
                                                                      std::string_view marker, std::string_view extra,
                                                                      std::size_t keep, const system::FileOps& ops)
{
    std::vector<std::filesystem::path> copies = TRY(list_side_copies(database, marker, extra, ops));
    // This also guards the subtraction below, which would wrap around for 3 copies and a keep of
    // 5.
    if (copies.size() <= keep)
        return std::vector<std::filesystem::path>{};
    // The newest stand at the end: of 5 copies with keep 2, the first 3 stay in the list and are
    // removed.
    copies.resize(copies.size() - keep);
    // When a removal fails, only the error is answered; the copies removed before it stay removed.
    for (const std::filesystem::path& copy : copies)
        TRY(ops.remove(copy));
    return copies;
}

}  // namespace tarnwick::store
