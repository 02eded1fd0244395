/*
 * Passes the path of a local change to the registered notice, if any.
 */
#include "unlock/sync_notice.hpp"

#include "state/app_state.hpp"

namespace tarnwick::app {

void send_local_change(AppState& state, const std::filesystem::path& path)
{
    if (state.local_change_notice)
        state.local_change_notice(path);
}

}  // namespace tarnwick::app
