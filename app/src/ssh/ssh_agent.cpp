/*
 * Runs the SSH agent's listener as a task whose join handle is kept in the shared state. A restart
 * does all its work inside one access to that handle: it ends the old task, clears the approvals
 * and, if enabled, spawns a listener with a newly built service. Installing registers the restart
 * function before making the first call.
 */
#include "ssh/ssh_agent.hpp"

#include "ssh/agent/agent_service.hpp"
#include "ssh/app_ssh_host.hpp"
#include "system/user_sockets.hpp"
#include "unlock/vault_lifecycle.hpp"

namespace tarnwick::app {

namespace {

// Connections waiting for an unlock are counted across every listener the process starts.
const std::shared_ptr<std::atomic<int>>& unlock_waiters()
{
    // One counter for the whole process: a service built by a restart goes on with the same count
    // instead of starting at zero.
    static const auto waiters = std::make_shared<std::atomic<int>>(0);
    return waiters;
}

}  // namespace

void restart_ssh_agent(AppHandle& app, runtime::Runtime& runtime, bool enabled)
{
    AppState& state = app.state();
    state.ssh_agent.with([&](std::optional<runtime::JoinHandle<void>>& agent) {
        if (agent) {
            agent->abort();
            // Emptied at once, because the early returns below must not leave the handle of an
            // aborted task.
            agent.reset();
        }
        clear_ssh_approvals(*state.ssh_approvals);
        const auto socket = system::agent_socket_path();
        if (!socket)
            return;
        if (!enabled) {
            // A missing file is the usual case here, so the result is not looked at.
            std::error_code ignored;
            std::filesystem::remove(*socket, ignored);
            return;
        }
        auto service = std::make_shared<ssh::AgentService>();
        service->runtime = &runtime;
        service->host = std::make_shared<AppSshHost>(app);
        service->approvals = state.ssh_approvals;
        service->unlock_waiters = unlock_waiters();
        agent = runtime.spawn(ssh::ssh_listener(*socket, std::move(service)));
    });
}

void install_ssh_agent(AppHandle& app, runtime::Runtime& runtime)
{
    // The stored function keeps a reference to the runtime, which must therefore outlive every
    // call made through the services.
    app.services().restart_ssh_agent = [&runtime](AppHandle& handle, bool on) { restart_ssh_agent(handle, runtime, on); };
    const bool enabled = app.state().config.with([](const config::Config& config) { return config.settings.ssh_agent; });
    restart_ssh_agent(app, runtime, enabled);
}

}  // namespace tarnwick::app
