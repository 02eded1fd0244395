#pragma once
// Whether the local file's content since the server's copy replaced it has been vetted by an open
// vault of this database. While it has not, the backup made at the first such replacement holds
// the last content a vault opened, and the pruning of backups keeps it and every older one.

#include <string_view>

#include "sync/sync_host.hpp"
#include "sync/sync_state.hpp"

namespace tarnwick::sync {

// After the local file was replaced at `time_text` (the backup copy's time): with no vault of this
// database open, unverified_since becomes that time unless it already holds an earlier one; with
// one open, it is cleared.
void note_replacement(SyncState& state, const SyncHost& host, std::string_view time_text);

}  // namespace tarnwick::sync
