#pragma once
// The SSH agent's service: started and stopped by the setting, its listener kept in the shared
// state. Every restart forgets the remembered approvals.

#include "app/app_handle.hpp"
#include "runtime/runtime.hpp"

namespace tarnwick::app {

// Stops the running agent (closing its connections) and forgets the approvals; then, when on,
// serves the agent socket anew, and when off removes a socket file left behind. Without a socket
// path (no HOME) the agent stays off and nothing is said.
void restart_ssh_agent(AppHandle& app, runtime::Runtime& runtime, bool enabled);

// Puts restart_ssh_agent into the application's services and calls it once with the setting.
void install_ssh_agent(AppHandle& app, runtime::Runtime& runtime);

}  // namespace tarnwick::app
