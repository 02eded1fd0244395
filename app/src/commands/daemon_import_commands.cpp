// The headless sync daemon taken over: its setup read from its own files and described, then its
// passwords, sync state and merge logs moved into the application's, its user unit stopped and
// disabled, its databases remembered with their remotes and their sync workers started.

#include <fmt/format.h>

#include "app/app_handle.hpp"
#include "commands/import_commands.hpp"
#include "commands/import_json.hpp"
#include "dispatch/reply.hpp"
#include "import/daemon/daemon_takeover.hpp"
#include "sync/keyring.hpp"
#include "sync/remotes.hpp"

namespace tarnwick::app {
namespace {

// The keyring of sync supervision as the takeover asks it.
class SupervisionKeyring final : public imports::DaemonKeyring {
public:
    explicit SupervisionKeyring(AppHandle& app) : app_(app) {}

    kdbxmill::Result<kdbxmill::SecretText, std::string> remote_password(std::string_view account) override
    {
        auto password = app::remote_password(app_, account);
        if (!password)
            return kdbxmill::fail(std::move(password.error().text));
        return std::move(*password);
    }
    kdbxmill::Result<void, std::string> store(std::string_view username, std::string_view remote_url,
                                              const kdbxmill::SecretText& password) override
    {
        return store_remote_password(app_, username, remote_url, password);
    }

private:
    AppHandle& app_;
};

// The daemon's plan as its files hold it now, or none without its configuration file.
kdbxmill::Result<std::optional<imports::ImportPlan>, std::string> read_plan(AppState& state,
                                                                            imports::DaemonPaths& paths)
{
    paths = TRY(imports::daemon_paths(state.sync_dir));
    const config::Config config = state.config.with([](const config::Config& current) { return current; });
    auto plan = imports::read_daemon_config(paths.config_file, paths.home, config);
    if (!plan)
        return kdbxmill::fail(plan.error().message());
    return std::move(*plan);
}

}  // namespace

CommandResult import_daemon_plan(CommandContext& context)
{
    imports::DaemonPaths paths;
    const std::optional<imports::ImportPlan> plan = TRY(read_plan(context.state(), paths));
    if (!plan)
        return reply_null();
    return reply_with([&](JsonWriter& out) { write_daemon_plan(out, *plan); });
}

CommandResult import_daemon_apply(CommandContext& context)
{
    AppState& state = context.state();
    imports::DaemonPaths paths;
    const std::optional<imports::ImportPlan> plan = TRY(read_plan(state, paths));
    if (!plan)
        return refuse("there is no daemon config to import");
    SupervisionKeyring keyring(context.app);
    auto imported = imports::take_over_databases(*plan, paths, keyring);
    if (!imported)
        return refuse(imported.error().message());
    std::optional<std::string> unit_error;
    if (plan->unit_present) {
        if (auto disabled = imports::disable_daemon_unit(context.app.services().systemctl); !disabled)
            unit_error = disabled.error().message();
    }
    TRY(change_configuration(state, [&](config::Config& config) { imports::apply_daemon_remotes(config, *plan); }));
    context.app.services().apply_services(context.app);
    return reply_with([&](JsonWriter& out) { write_daemon_report(out, *imported, unit_error); });
}

}  // namespace tarnwick::app
