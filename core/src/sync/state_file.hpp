#pragma once
// Where a database's sync state lies and how it is read and written. The callers hold the
// database's state lock around load, change and save; these take no lock.

#include <filesystem>
#include <optional>

#include "sync/sync_error.hpp"
#include "sync/sync_state.hpp"
#include "system/file_ops.hpp"
#include "util/result.hpp"

namespace tarnwick::sync {

// "<XDG_DATA_HOME or ~/.local/share>/<application identifier>/sync"; none without a home.
std::optional<std::filesystem::path> default_sync_dir();

// state directory / (the first 16 hex digits of the SHA-256 of the path's text) + ".toml". The
// path is taken as given (not normalised); bytes that are not UTF-8 count as U+FFFD.
std::filesystem::path state_file_path(const std::filesystem::path& state_dir, const std::filesystem::path& database);

// A missing file is the empty state; faults of the text are SyncError::State.
kdbxmill::Result<SyncState, SyncError> load_sync_state(const std::filesystem::path& state_file,
                                                       const system::FileOps& ops = system::real_file_ops());

// Makes the state directory (mode 0700) when missing and replaces the file atomically (mode 0600).
kdbxmill::Result<void, SyncError> save_sync_state(const std::filesystem::path& state_file, const SyncState& state,
                                                  const system::FileOps& ops = system::real_file_ops());

}  // namespace tarnwick::sync
