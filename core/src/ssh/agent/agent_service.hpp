#pragma once
// The SSH agent's socket: the listener, one task per client connection, the framing of messages
// (a 32-bit big-endian length, at most 262,144 bytes), the wait of identity requests for an
// unlocked vault, and each request handled on the blocking pool while the connection watches
// its client. Aborting the listener ends every connection it accepted.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "runtime/runtime.hpp"
#include "ssh/agent/approvals.hpp"
#include "ssh/agent/peer.hpp"
#include "ssh/agent/ssh_host.hpp"
#include "system/file.hpp"
#include "system/warnings.hpp"

namespace tarnwick::ssh {

inline constexpr std::uint32_t max_agent_message = 262'144;
inline constexpr int max_unlock_waiters = 8;

struct AgentService {
    runtime::Runtime* runtime = nullptr;
    std::shared_ptr<SshHost> host;
    std::shared_ptr<SshApprovals> approvals;
    // "the SSH agent's socket: {}" lines go here.
    const system::Warnings* warnings = &system::standard_error_warnings();
    ProcFs proc;
    // How long an identity request waits for an unlocked vault.
    std::chrono::milliseconds unlock_wait{30'000};
    // Connections waiting for an unlock now, across every listener of the process.
    std::shared_ptr<std::atomic<int>> unlock_waiters = std::make_shared<std::atomic<int>>(0);
};

// Prepares the socket's folder, binds the socket (mode 0600) and serves it until aborted; a
// socket that cannot be set up is told to the warnings and ends the task.
runtime::Task<void> ssh_listener(std::filesystem::path socket, std::shared_ptr<const AgentService> service);

// One accepted client, until it goes or its connection is ended. Only a client of this
// program's own user is served.
runtime::Task<void> ssh_connection(system::File stream, std::shared_ptr<const AgentService> service);

}  // namespace tarnwick::ssh
