#pragma once
// What the SSH agent needs of the application, and the records that cross between them: the keys
// the open database offers, whether one is open and a way to wait until one is, the main window,
// the user's consent to one signature, names for host keys, and the signature itself. The
// agent's protocol code reaches the application only through this interface.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/broadcast.hpp"
#include "runtime/signal.hpp"
#include "ssh/keys/ssh_wire.hpp"

namespace tarnwick::ssh {

// The terminal session a client runs in.
struct Terminal {
    std::int32_t leader = 0;             // the session leader's process id
    std::string started;                 // the leader's start time (clock ticks since boot, as text)
    std::optional<std::string> shell;    // the file name of the leader's executable
    std::optional<std::string> device;   // "pts/N"
    friend bool operator==(const Terminal&, const Terminal&) = default;
};

// The client process, as far as it could be learnt; every field may be absent.
struct Peer {
    std::optional<std::int32_t> pid;
    std::optional<std::string> program;  // the executable's path
    std::optional<std::string> started;  // start time, clock ticks since boot, as text
    std::optional<std::string> parent;   // the file name of the parent's executable
    std::optional<Terminal> terminal;
    friend bool operator==(const Peer&, const Peer&) = default;
};

// Where a session-bound signature goes: the hops it was forwarded through and, when the request
// authenticates to the bound session, the final host.
struct Route {
    std::optional<std::string> destination;
    std::vector<std::string> through;
    friend bool operator==(const Route&, const Route&) = default;
};

// A key the agent may offer.
struct AgentKey {
    std::string id;  // the entry's UUID, passed back to sign
    std::string title;
    std::string comment;
    std::string source;  // "file {}" or "attachment {}"
    Bytes blob;
};

// The consent question for one signature.
struct SshQuestion {
    std::uint64_t id = 0;
    Peer peer;
    std::string title, comment, source;
    std::uint64_t timeout_ms = 120000;
    std::optional<Route> route;
};

using CancelFlag = std::shared_ptr<std::atomic<bool>>;
// Fires once each time a vault is opened; a receiver sees the unlocks after it was made.
using UnlockReceiver = runtime::BroadcastReceiver<runtime::Signal>;

class SshHost {
public:
    virtual ~SshHost() = default;

    // The open database's usable keys; none while no vault is open.
    virtual std::optional<std::vector<AgentKey>> keys() = 0;
    // Never waits: a vault mutex held elsewhere counts as open.
    virtual bool vault_open() = 0;
    virtual UnlockReceiver unlock_notify() = 0;
    // Brings the main window forward, at most once between two opens of a vault.
    virtual void show_window() = 0;
    // True only when the user allowed this signature; gives up when the flag is raised.
    virtual bool ask(const SshQuestion& question, const CancelFlag& cancel) = 0;
    // One name per host key, in order: from known_hosts, else the key's fingerprint.
    virtual std::vector<std::string> known_hosts(const std::vector<Bytes>& host_keys) = 0;
    // The signature blob by the entry's key, loaded again now; none for any failure.
    virtual std::optional<Bytes> sign(std::string_view entry_id, ByteView key_blob, ByteView data,
                                      std::uint32_t flags) = 0;
};

}  // namespace tarnwick::ssh
