/*
 * Checks signature requests against the sessions a connection was bound to, and works out the
 * hosts a consent question should show. Only the last binding can be the destination; forwarding
 * ones are hops, kept in the order they were bound. Both the check and the route read the session
 * identifier from the data to be signed.
 */
#include "ssh/agent/session_binding.hpp"

#include <algorithm>

#include "ssh/keys/signature.hpp"

namespace tarnwick::ssh {

std::optional<ByteView> userauth_session(ByteView data)
{
    if (data.size() < 4)
        return std::nullopt;
    const std::size_t length =
        std::size_t(data[0]) << 24 | std::size_t(data[1]) << 16 | std::size_t(data[2]) << 8 | std::size_t(data[3]);
    // The first test also keeps the index in range: a 32-byte identifier needs at least 37 bytes,
    // 4 for the length and one for the message type.
    if (data.size() - 4 <= length || data[4 + length] != 50)
        return std::nullopt;
    return data.subspan(4, length);
}

const SessionBinding* destination_binding(const std::vector<SessionBinding>& bindings)
{
    if (bindings.empty() || bindings.back().forwarding)
        return nullptr;
    return &bindings.back();
}

bool passes_destination_check(const std::vector<SessionBinding>& bindings, ByteView data)
{
    const SessionBinding* last = destination_binding(bindings);
    const std::optional<ByteView> session = userauth_session(data);
    if (!last || !session)
        return true;
    return std::ranges::equal(*session, last->session_id);
}

std::optional<Route> question_route(const std::vector<SessionBinding>& bindings, ByteView data, SshHost& host)
{
    std::vector<Bytes> host_keys;
    for (const SessionBinding& binding : bindings)
        if (binding.forwarding)
            host_keys.push_back(binding.host_key);
    if (host_keys.empty())
        return std::nullopt;
    const SessionBinding* last = destination_binding(bindings);
    // The check also passes data that is no authentication request, so the session has to be
    // tested for separately here.
    const bool to_destination = last && userauth_session(data) && passes_destination_check(bindings, data);
    if (to_destination)
        host_keys.push_back(last->host_key);
    std::vector<std::string> names = host.known_hosts(host_keys);
    Route route;
    if (to_destination && !names.empty()) {
        // The destination's key was added last, and names come in key order, so the last name is
        // its own.
        route.destination = std::move(names.back());
        names.pop_back();
    }
    route.through = std::move(names);
    return route;
}

bool bind_signature_verifies(const SshRequest::SessionBind& bind)
{
    const auto key = decode_public_blob(bind.host_key);
    return key && verify_signature(*key, bind.signature, bind.session_id);
}

}  // namespace tarnwick::ssh
