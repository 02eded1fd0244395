/*
 * Keeps the time of the earliest replacement not yet followed by one with a vault hash present.
 */
#include "sync/replacement_vetting.hpp"

namespace tarnwick::sync {

void note_replacement(SyncState& state, const SyncHost& host, std::string_view time_text)
{
    if (host.vault_sha256())
        state.unverified_since.reset();
    else if (!state.unverified_since)
        state.unverified_since = std::string(time_text);
}

}  // namespace tarnwick::sync
