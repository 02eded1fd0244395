#pragma once
// Session binding: the hosts a connection's client says it serves (OpenSSH's session-bind
// extension), the destination check that holds signatures to the bound session, and the route a
// consent question shows.

#include <cstddef>
#include <optional>
#include <vector>

#include "ssh/agent/agent_messages.hpp"
#include "ssh/agent/ssh_host.hpp"

namespace tarnwick::ssh {

struct SessionBinding {
    Bytes host_key;
    Bytes session_id;
    bool forwarding = false;
    friend bool operator==(const SessionBinding&, const SessionBinding&) = default;
};

inline constexpr std::size_t max_session_bindings = 16;

// The session identifier a user-authentication request is for: data of at least 4 bytes
// starting with a string of length L followed by at least one byte, which is 50
// (SSH_MSG_USERAUTH_REQUEST). None for data of any other shape.
std::optional<ByteView> userauth_session(ByteView data);

// The last binding when it names the destination (it does not forward).
const SessionBinding* destination_binding(const std::vector<SessionBinding>& bindings);

// Whether the signature request passes the destination check: with a destination binding, a
// user-authentication request must be for that binding's session.
bool passes_destination_check(const std::vector<SessionBinding>& bindings, ByteView data);

// The route of a consent question; none when no binding forwards.
std::optional<Route> question_route(const std::vector<SessionBinding>& bindings, ByteView data, SshHost& host);

// Whether the bind's signature over the session identifier verifies with its host key.
bool bind_signature_verifies(const SshRequest::SessionBind& bind);

}  // namespace tarnwick::ssh
