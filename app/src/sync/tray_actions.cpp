/*
 * Turns a chosen menu id into commands for the sync workers or into window and exit hooks. Ids
 * with a prefix carry a database path after the colon, the others are fixed words, and an unknown
 * id does nothing. Sync requests leave the calling thread through spawn_sync_now, because
 * tray_action_job may run a full supervision.
 */
#include "sync/tray_actions.hpp"

#include <algorithm>

#include "app/app_handle.hpp"
#include "state/worker_registry.hpp"
#include "sync/supervisor.hpp"
#include "sync/sync_environment.hpp"

namespace tarnwick::app {
namespace {

// No status counts as not paused, so a click then sends a pause.
bool is_paused(const std::optional<sync::SyncStatus>& status)
{
    return status && status->tag() == sync::SyncStatus::Tag::Paused;
}

}  // namespace

void on_tray_menu(AppHandle& app, std::string_view id, const TrayWindowHooks& hooks)
{
    AppState& state = app.state();
    if (id.starts_with("sync:")) {
        // Five is the length of "sync:", so "sync:/data/a.kdbx" yields "/data/a.kdbx"; "pause:"
        // below needs six.
        spawn_sync_now(app, std::filesystem::path(std::string(id.substr(5))));
    } else if (id.starts_with("pause:")) {
        const std::filesystem::path path(std::string(id.substr(6)));
        // The status at the click decides, not the label the menu showed.
        const bool resume = is_paused(sync_status_of(state.sync_workers, path));
        (void)send_to_worker(state.sync_workers, path, sync::SyncControl::pause(!resume));
    } else if (id == "open") {
        if (hooks.open_main_window)
            hooks.open_main_window();
    } else if (id == "quit") {
        // The workers are stopped first, as the exit hook ends the event loop.
        stop_sync_workers(app);
        if (hooks.exit)
            hooks.exit();
    } else if (id == "sync-all") {
        spawn_sync_now(app, std::nullopt);
    } else if (id == "pause-all") {
        // One unpaused database is enough to pause them all; they are resumed when none is left
        // running.
        const auto rows = snapshot_workers(state.sync_workers);
        const bool any_running =
            std::any_of(rows.begin(), rows.end(), [](const StatusRow& row) { return !is_paused(row.second); });
        send_to_all_workers(state.sync_workers, sync::SyncControl::pause(any_running));
    }
}

void spawn_sync_now(AppHandle& app, std::optional<std::filesystem::path> path)
{
    (void)sync_environment(app).runtime.spawn_blocking([&app, path = std::move(path)] { tray_action_job(app, path); });
}

void tray_action_job(AppHandle& app, const std::optional<std::filesystem::path>& path)
{
    AppState& state = app.state();
    if (path) {
        // A failed send means no worker took the request, so supervision gets a chance to start
        // one before the single retry.
        if (!send_to_worker(state.sync_workers, *path, sync::SyncControl::sync_now())) {
            apply_services(app);
            (void)send_to_worker(state.sync_workers, *path, sync::SyncControl::sync_now());
        }
        return;
    }
    apply_services(app);
    send_to_all_workers(state.sync_workers, sync::SyncControl::sync_now());
}

}  // namespace tarnwick::app
