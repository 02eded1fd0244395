/*
 * Answers one decoded agent request and returns the connection state that the next request starts
 * from. A signature passes the connection's bindings, the key lookup, the signable test and then
 * consent, and the first refusal ends it with agent_failure. A bind request changes the
 * connection, and later signatures are judged by what it left there. Remembered consents live in
 * SshApprovals, which is passed by reference, unlike the connection.
 */
#include "ssh/agent/agent_handler.hpp"

#include <algorithm>

#include "ssh/keys/public_key.hpp"
#include "ssh/keys/signer.hpp"

namespace tarnwick::ssh {

namespace {

Bytes identities(SshHost& host)
{
    std::vector<std::pair<Bytes, std::string>> listed;
    // When the host gives no key list, the client gets a listing of zero keys, not a failure;
    // handle_sign does fail in that case.
    for (AgentKey& key : host.keys().value_or(std::vector<AgentKey>{}))
        listed.emplace_back(std::move(key.blob), std::move(key.comment));
    return encode_identities_answer(listed);
}

// A key of a kind that cannot sign here, or an RSA key asked for a SHA-1 signature, is refused
// before the user is asked, not after a consent that would be remembered for nothing.
bool signable(ByteView blob, std::uint32_t flags)
{
    const auto key = decode_public_blob(blob);
    if (!key || !kind_can_sign(*key))
        return false;
    // Only RSA looks at the flags: with flags 0 an RSA key is refused, while another kind that can
    // sign passes.
    return !std::holds_alternative<RsaPublic>(key->value) ||
           (flags & (rsa_sha2_256_flag | rsa_sha2_512_flag)) != 0;
}

// The user's answer for one signature; the consent is remembered when a subject is known and no
// clearing came between the prompt's start and its answer.
bool consent(const SshRequest::Sign& sign, const AgentKey& key, const Peer& peer, const AgentConnection& connection,
             SshHost& host, SshApprovals& approvals)
{
    const auto subject = approval_subject(peer);
    if (subject && approvals.contains(Approval{subject->first, subject->second, key.blob}))
        return true;
    // When no prompt can be opened the request is refused at once, without waiting for a turn.
    if (!approvals.try_open_prompt())
        return false;
    SshQuestion question;
    question.id = approvals.take_prompt_id();
    const std::uint64_t generation = approvals.generation();
    question.peer = peer;
    question.title = key.title;
    question.comment = key.comment;
    question.source = key.source;
    question.timeout_ms = consent_timeout_ms;
    question.route = question_route(connection.bindings, sign.data, host);
    // The cancel flag is read again after the answer, because the client may have gone while the
    // prompt was open; a yes that comes too late neither signs nor is remembered.
    const bool allowed = host.ask(question, connection.cancel) && !connection.cancel->load();
    if (allowed && subject)
        approvals.insert(Approval{subject->first, subject->second, key.blob}, generation);
    approvals.close_prompt();
    return allowed;
}

Bytes handle_sign(const SshRequest::Sign& sign, const Peer& peer, const AgentConnection& connection, SshHost& host,
                  SshApprovals& approvals)
{
    // Both tests come before the key lookup and the prompt, so the user is never asked about a
    // signature the bindings already rule out.
    if (connection.signing_refused || !passes_destination_check(connection.bindings, sign.data))
        return agent_failure();
    const std::optional<std::vector<AgentKey>> keys = host.keys();
    if (!keys)
        return agent_failure();
    const auto key = std::ranges::find_if(*keys, [&](const AgentKey& k) { return std::ranges::equal(k.blob, sign.key_blob); });
    if (key == keys->end() || !signable(sign.key_blob, sign.flags))
        return agent_failure();
    if (!consent(sign, *key, peer, connection, host, approvals))
        return agent_failure();
    const std::optional<Bytes> signature = host.sign(key->id, sign.key_blob, sign.data, sign.flags);
    return signature ? encode_sign_response(*signature) : agent_failure();
}

Bytes handle_bind(const SshRequest::SessionBind& bind, AgentConnection& connection)
{
    const SessionBinding binding{bind.host_key, bind.session_id, bind.forwarding};
    // Repeating an accepted binding succeeds without using another place or verifying again, but
    // it does not clear signing_refused.
    if (std::ranges::find(connection.bindings, binding) != connection.bindings.end())
        return agent_success();
    // The signature is verified last, only when there is room and destination_binding finds
    // nothing among the earlier bindings.
    const bool accepted = connection.bindings.size() < max_session_bindings &&
                          !destination_binding(connection.bindings) && bind_signature_verifies(bind);
    if (!accepted) {
        // One refused binding lasts for the connection: the flag travels back in the answer, so
        // later sign requests fail while key listings still work.
        connection.signing_refused = true;
        return agent_failure();
    }
    connection.bindings.push_back(binding);
    return agent_success();
}

}  // namespace

std::optional<std::pair<ApprovalSubject, std::string>> approval_subject(const Peer& peer)
{
    if (peer.terminal)
        return std::pair{ApprovalSubject{ApprovalSubject::Session{static_cast<std::uint32_t>(peer.terminal->leader)}},
                         peer.terminal->started};
    // Pids are reused, so a process counts as a subject only when its start time is known too.
    if (peer.pid && peer.started)
        return std::pair{ApprovalSubject{ApprovalSubject::Process{static_cast<std::uint32_t>(*peer.pid)}}, *peer.started};
    return std::nullopt;
}

AgentAnswer handle_agent_request(const SshRequest& request, const Peer& peer, AgentConnection connection,
                                 SshHost& host, SshApprovals& approvals)
{
    Bytes body;
    if (std::holds_alternative<SshRequest::RequestIdentities>(request.value))
        body = identities(host);
    else if (const auto* sign = std::get_if<SshRequest::Sign>(&request.value))
        body = handle_sign(*sign, peer, connection, host, approvals);
    else if (const auto* bind = std::get_if<SshRequest::SessionBind>(&request.value))
        body = handle_bind(*bind, connection);
    else
        body = agent_failure();
    return AgentAnswer{std::move(body), std::move(connection)};
}

}  // namespace tarnwick::ssh
