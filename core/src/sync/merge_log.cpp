/*
 * Formats the report of a merge and appends it to a log whose growth is bounded by rotation. An
 * append rotates, makes the directory, opens and then writes; an error from one of these steps
 * ends it and is returned.
 */
#include "sync/merge_log.hpp"

#include <fcntl.h>

#include <fmt/format.h>

#include "store/file_lock.hpp"
#include "system/path_parts.hpp"

namespace tarnwick::sync {

namespace {

constexpr mode_t log_mode = 0600;
// New directories get what the process's umask leaves of this.
constexpr mode_t default_dir_mode = 0777;

// The log moved to its ".1" name once it has grown past the rotation size. A log that cannot be
// looked at does not exist yet.
kdbxmill::Result<void, kdbxmill::IoError> rotate_if_large(const std::filesystem::path& log, const system::FileOps& ops)
{
    const auto info = ops.status(log);
    // A log of 1,048,576 bytes stays, one of 1,048,577 is moved.
    if (!info || static_cast<std::uint64_t>(info->st_size) <= merge_log_rotation_size)
        return {};
    return ops.rename(log, log.native() + ".1");
}

}  // namespace

std::filesystem::path merge_log_path(const std::filesystem::path& state_file)
{
    // Only the last extension goes: "abc.toml" gives "abc.merge.log".
    return std::filesystem::path(state_file).replace_extension("merge.log");
}

std::string merge_report(std::string_view time_text, std::string_view remote_version, const MergeSummary& summary)
{
    // The count covers changes alone: one change and two warnings still read "1 change".
    const std::size_t count = summary.changes.size();
    std::string report =
        fmt::format("{} merged remote {}: {} change{}\n", time_text, remote_version, count, count == 1 ? "" : "s");
    for (const std::string& change : summary.changes)
        report += fmt::format("  {}\n", change);
    for (const std::string& warning : summary.warnings)
        report += fmt::format("  warning: {}\n", warning);
    return report;
}

kdbxmill::Result<void, kdbxmill::IoError> append_merge_log(const std::filesystem::path& log, std::string_view time_text,
                                                           std::string_view remote_version,
                                                           const MergeSummary& summary, const system::FileOps& ops)
{
    // Rotation has to come before the open, since a descriptor follows its file through a rename
    // and the report would land in the older generation.
    TRY(rotate_if_large(log, ops));
    if (const std::filesystem::path dir = system::parent_of(log); !dir.empty())
        TRY(store::make_dirs(dir, default_dir_mode, ops));
    // O_CREAT starts a new log after a rotation; O_APPEND puts the report behind what is already
    // there.
    const system::File file = TRY(ops.open(log, O_WRONLY | O_APPEND | O_CREAT, log_mode));
    const std::string report = merge_report(time_text, remote_version, summary);
    return ops.write_all(file, std::span(reinterpret_cast<const std::uint8_t*>(report.data()), report.size()));
}

}  // namespace tarnwick::sync
