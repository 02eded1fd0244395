#include "sync/record_result.hpp"

#include "sync/state_file.hpp"
#include "store/time_text.hpp"

namespace tarnwick::sync {

void record_result(const Client& client, const kdbxmill::Result<SyncOutcome, SyncError>& result, SyncSeams seams)
{
    std::optional<ErrorRecord> record;
    if (!result)
        record = ErrorRecord{.at = store::backup_timestamp(*seams.clock), .message = result.error().message()};
    auto state = load_sync_state(client.state_path(), *seams.files);
    if (!state || (!state->last_error && !record))
        return;
    state->last_error = std::move(record);
    // The last error is a note for the status line; the pass's own outcome stands without it.
    (void)save_sync_state(client.state_path(), *state, *seams.files);
}

}  // namespace tarnwick::sync
