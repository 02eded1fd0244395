/*
 * Forms the socket path, then spawns the listener with a service that carries the runtime and the
 * application's host.
 */
#include "browser/browser_listener.hpp"

#include <memory>

#include "browser/app_browser_host.hpp"
#include "browser/listener.hpp"
#include "system/user_sockets.hpp"

namespace tarnwick::app {

void start_browser_listener(AppHandle& app, runtime::Runtime& runtime)
{
    auto socket = system::browser_socket_path();
    if (!socket) {
        system::standard_error_warnings().warn("the browser's socket: " + socket.error().text);
        return;
    }
    auto service = std::make_shared<browser::BrowserService>();
    // The service keeps a bare pointer to the runtime and its host a reference to `app`, so both
    // must outlive it.
    service->runtime = &runtime;
    service->host = std::make_shared<AppBrowserHost>(app);
    (void)runtime.spawn(browser::run_browser_listener(std::move(*socket), std::move(service), app.state().lock_events));
}

}  // namespace tarnwick::app
