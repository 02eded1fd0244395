#pragma once
// The application handle: what every command, task and host interface reaches the program
// through — the shell, the executor of commands and the registry of shared state.

#include "app/executor.hpp"
#include "app/state_registry.hpp"
#include "services/services.hpp"
#include "shell/shell.hpp"
#include "state/app_state.hpp"

namespace tarnwick::app {

template <>
struct StateName<AppState> {
    static constexpr std::string_view value = "tarnwick::app::AppState";
};

class AppHandle {
public:
    AppHandle(Shell& shell, Executor& executor) : shell_(shell), executor_(executor) {}
    AppHandle(const AppHandle&) = delete;
    AppHandle& operator=(const AppHandle&) = delete;

    Shell& shell() const { return shell_; }
    Executor& executor() const { return executor_; }
    StateRegistry& states() { return states_; }
    const StateRegistry& states() const { return states_; }
    Services& services() { return services_; }
    // The shared state; before its registration the program ends.
    AppState& state() const { return states_.state<AppState>(); }

private:
    Shell& shell_;
    Executor& executor_;
    StateRegistry states_;
    Services services_;
};

}  // namespace tarnwick::app
