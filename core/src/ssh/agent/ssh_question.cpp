/*
 * Builds the JSON form of a consent question from nested records, one function per record. The
 * ordered JSON type keeps members in the order they are assigned, so the order of the lines below
 * is the order in the output.
 */
#include "ssh/agent/ssh_question.hpp"

namespace tarnwick::ssh {

namespace {

using Json = nlohmann::ordered_json;

// Keeps the key present with a null value, so a reader finds the same members whether or not a
// value is known.
template <class T>
Json or_null(const std::optional<T>& value)
{
    return value ? Json(*value) : Json(nullptr);
}

Json terminal_json(const Terminal& terminal)
{
    Json out = Json::object();
    out["leader"] = terminal.leader;
    out["started"] = terminal.started;
    out["shell"] = or_null(terminal.shell);
    out["device"] = or_null(terminal.device);
    return out;
}

Json route_json(const Route& route)
{
    Json out = Json::object();
    out["destination"] = or_null(route.destination);
    // An array even when there are no hops, then empty and not null.
    out["through"] = route.through;
    return out;
}

}  // namespace

Json peer_json(const Peer& peer)
{
    Json out = Json::object();
    out["pid"] = or_null(peer.pid);
    out["program"] = or_null(peer.program);
    out["started"] = or_null(peer.started);
    out["parent"] = or_null(peer.parent);
    out["terminal"] = peer.terminal ? terminal_json(*peer.terminal) : Json(nullptr);
    return out;
}

Json ssh_question_json(const SshQuestion& question)
{
    Json out = Json::object();
    out["id"] = question.id;
    out["peer"] = peer_json(question.peer);
    out["title"] = question.title;
    out["comment"] = question.comment;
    out["source"] = question.source;
    out["timeout_ms"] = question.timeout_ms;
    out["route"] = question.route ? route_json(*question.route) : Json(nullptr);
    return out;
}

}  // namespace tarnwick::ssh
