/*
 * Tells the database's sync worker of a local change, then the notice.
 */
#include "state/local_change.hpp"

#include "state/app_state.hpp"
#include "state/worker_registry.hpp"

namespace tarnwick::app {

void send_local_change(AppState& state, const std::filesystem::path& path)
{
    (void)send_to_worker(state.sync_workers, path, sync::SyncControl::local_change());
    // Calling an empty std::function would throw.
    if (state.local_change_notice)
        state.local_change_notice(path);
}

}  // namespace tarnwick::app
