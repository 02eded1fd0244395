#pragma once
// The merge log of a database: one report per automatic merge, saying what it changed, in the
// sync state directory beside the database's state file. Above 1 MiB it turns over into one
// older generation (".1").

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "sync/sync_host.hpp"
#include "system/file_ops.hpp"
#include "util/io_error.hpp"
#include "util/result.hpp"

namespace tarnwick::sync {

// A log larger than this moves to its ".1" name before the next report; one of exactly this size
// does not.
inline constexpr std::uint64_t merge_log_rotation_size = 1'048'576;

// The state file's path with the extension "merge.log".
std::filesystem::path merge_log_path(const std::filesystem::path& state_file);

// "{time} merged remote {version}: {n} change[s]", then "  {change}" per change and
// "  warning: {warning}" per warning, each line ending in a line feed.
std::string merge_report(std::string_view time_text, std::string_view remote_version, const MergeSummary& summary);

// Appends the report in one write, creating the log (mode 0600) and its directory when missing.
kdbxmill::Result<void, kdbxmill::IoError> append_merge_log(const std::filesystem::path& log, std::string_view time_text,
                                                           std::string_view remote_version,
                                                           const MergeSummary& summary,
                                                           const system::FileOps& ops = system::real_file_ops());

}  // namespace tarnwick::sync
