/*
 * Connects the application to sync supervision in two stages. Installing registers the sync
 * environment and fills two service hooks, which later carry calls from the services to the
 * supervisor's functions. Starting hands the first supervision to the blocking pool.
 */
#include "startup/sync_setup.hpp"

#include "services/password_sync.hpp"
#include "sync/remotes.hpp"
#include "sync/supervisor.hpp"
#include "sync/sync_environment.hpp"

namespace tarnwick::app {
namespace {

// The master-password commands' sync steps, run by the supervisor: the pass stops the database's
// worker for its time and starts it again after.
struct SupervisedPasswordSync final : PasswordSync {
    kdbxmill::Result<std::optional<std::shared_ptr<const sync::Client>>, std::string> sync_job_for(
        AppHandle& app, const std::filesystem::path& database) override
    {
        // The app:: qualifier is needed: the bare name would find this method and recurse without
        // end.
        return app::sync_job_for(app, database);
    }
    kdbxmill::Result<sync::SyncStatus, std::string> sync_database_now(AppHandle& app,
                                                                     const sync::Client& client) override
    {
        // Only the client's database path is passed on, not the client itself.
        return app::sync_database_now(app, client.database_path());
    }
};

}  // namespace

void install_sync_supervision(AppHandle& app, runtime::Runtime& runtime)
{
    (void)app.states().manage(std::shared_ptr<SyncEnvironment>(
        new SyncEnvironment{runtime, runtime.timers(), secret_service_keyring()}));
    app.services().apply_services = [](AppHandle& handle) { apply_services(handle); };
    app.services().password_sync = std::make_shared<SupervisedPasswordSync>();
}

void start_sync_workers(AppHandle& app, runtime::Runtime& runtime)
{
    (void)runtime.spawn_blocking([&app] { apply_services_job(app); });
}

}  // namespace tarnwick::app
