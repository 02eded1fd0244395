#pragma once
// What the sync supervision runs on, registered beside AppState at start-up: the async runtime
// that takes the workers' tasks (and whose blocking pool their passes), its timers, the keyring
// holding the WebDAV passwords, the HTTP client's options, and where the tray's model goes.

#include <functional>
#include <memory>

#include "app/app_handle.hpp"
#include "runtime/runtime.hpp"
#include "runtime/timer.hpp"
#include "sync/keyring.hpp"
#include "sync/webdav_client.hpp"
#include "system/clock.hpp"

namespace tarnwick::app {

struct TrayModel;

struct SyncEnvironment {
    runtime::Runtime& runtime;
    runtime::TimerSource& timers;
    std::unique_ptr<Keyring> keyring;
    // Options of every WebDAV client the application builds (a test's certificate authority).
    sync::ClientOptions client_options = {};
    const system::Clock& clock = system::system_clock();
    // On the main thread: puts the tray's model into the desktop's tray; none before the tray exists.
    std::function<void(const TrayModel&)> show_tray = {};
};

template <>
struct StateName<SyncEnvironment> {
    static constexpr std::string_view value = "tarnwick::app::SyncEnvironment";
};

// The registered environment; before its registration the program ends.
inline SyncEnvironment& sync_environment(const AppHandle& app)
{
    return app.states().state<SyncEnvironment>();
}

}  // namespace tarnwick::app
