/*
 * Registers the runtime, timers and keyring that supervision looks up and installs its hook; this
 * must precede the first supervision, which runs on the blocking pool because it waits.
 */
#include "sync/sync_setup.hpp"

#include "sync/supervisor.hpp"
#include "sync/sync_environment.hpp"

namespace tarnwick::app {

void install_sync_supervision(AppHandle& app, runtime::Runtime& runtime)
{
    (void)app.states().manage(std::shared_ptr<SyncEnvironment>(
        new SyncEnvironment{runtime, runtime.timers(), secret_service_keyring()}));
    app.services().apply_services = [](AppHandle& handle) { apply_services(handle); };
}

void start_sync_workers(AppHandle& app, runtime::Runtime& runtime)
{
    (void)runtime.spawn_blocking([&app] { apply_services_job(app); });
}

}  // namespace tarnwick::app
