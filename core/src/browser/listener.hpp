#pragma once
// The browser socket: the listener, one task per client connection, requests taken from their
// frames and handled one at a time as jobs of the blocking pool while the connection keeps
// watching its client, and the lock and unlock notices pushed to the client between requests.

#include <filesystem>
#include <memory>

#include "browser/browser_host.hpp"
#include "runtime/broadcast.hpp"
#include "runtime/runtime.hpp"
#include "system/file.hpp"
#include "system/warnings.hpp"
#include "vault/vault_event.hpp"

namespace tarnwick::browser {

struct BrowserService {
    runtime::Runtime* runtime = nullptr;
    std::shared_ptr<BrowserHost> host;
    // "the browser's socket: {}" lines go here.
    const system::Warnings* warnings = &system::standard_error_warnings();
};

// Makes the socket's folder (which must then be the user's own, mode 0700), binds the socket
// (mode 0600) and serves it for ever; a socket that cannot be set up is told to the warnings and
// ends the task. Every client connection subscribes to the events when it is accepted.
runtime::Task<void> run_browser_listener(std::filesystem::path socket, std::shared_ptr<const BrowserService> service,
                                         runtime::BroadcastSender<vault::VaultEvent> events);

// One accepted client, until it goes, sends a frame too large or no JSON, or cannot be written
// to. Only a client of this program's own user is served.
runtime::Task<void> serve_browser_connection(system::File stream, std::shared_ptr<const BrowserService> service,
                                             runtime::BroadcastReceiver<vault::VaultEvent> events);

}  // namespace tarnwick::browser
