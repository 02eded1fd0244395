#pragma once
// One agent request of one connection answered: the keys of the open database, a signature after
// the user's consent (remembered per terminal session or process), and the session bindings that
// tie the connection to the hosts it serves. Runs on the blocking pool; may wait as long as a
// consent prompt lasts.

#include <vector>

#include "ssh/agent/agent_messages.hpp"
#include "ssh/agent/approvals.hpp"
#include "ssh/agent/session_binding.hpp"
#include "ssh/agent/ssh_host.hpp"

namespace tarnwick::ssh {

// The protocol state of one connection. The handler works on a copy and gives it back, so a
// handler that fails leaves the connection's own untouched.
struct AgentConnection {
    std::vector<SessionBinding> bindings;  // in the order accepted; at most 16
    CancelFlag cancel = std::make_shared<std::atomic<bool>>(false);
    bool signing_refused = false;  // once set, every signature is refused
};

struct AgentAnswer {
    Bytes body;
    AgentConnection connection;
};

inline constexpr std::uint64_t consent_timeout_ms = 120000;

AgentAnswer handle_agent_request(const SshRequest& request, const Peer& peer, AgentConnection connection,
                                 SshHost& host, SshApprovals& approvals);

// Whom a consent is remembered for: the terminal session, else the process with its start time;
// none when neither is known.
std::optional<std::pair<ApprovalSubject, std::string>> approval_subject(const Peer& peer);

}  // namespace tarnwick::ssh
