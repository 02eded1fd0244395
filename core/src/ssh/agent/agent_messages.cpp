/*
 * Turns a message body into an SshRequest and builds the answer bodies; the length that frames
 * them is handled by the caller. The first byte picks the reader, and a field that cannot be read
 * leaves through TRY as an error, which whole turns into no request.
 */
#include "ssh/agent/agent_messages.hpp"

#include <algorithm>

namespace tarnwick::ssh {

namespace {

kdbxmill::Result<SshRequest, KeyError> read_sign(SshReader& reader)
{
    SshRequest::Sign sign;
    // The fields are copied out of the reader's views so that the request owns its bytes when it
    // moves to another thread.
    sign.key_blob = copy_bytes(TRY(reader.string()));
    sign.data = copy_bytes(TRY(reader.string()));
    sign.flags = TRY(reader.u32());
    return SshRequest{std::move(sign)};
}

kdbxmill::Result<SshRequest, KeyError> read_extension(SshReader& reader)
{
    const ByteView name = TRY(reader.string());
    // An unknown extension becomes Other and is answered with failure, so the connection goes on;
    // a cut-short one yields no request.
    if (!std::ranges::equal(name, text_bytes(session_bind_extension)))
        return SshRequest{SshRequest::Other{agent_message::extension}};
    SshRequest::SessionBind bind;
    bind.host_key = copy_bytes(TRY(reader.string()));
    bind.session_id = copy_bytes(TRY(reader.string()));
    bind.signature = copy_bytes(TRY(reader.string()));
    bind.forwarding = TRY(reader.u8()) != 0;
    return SshRequest{std::move(bind)};
}

std::optional<SshRequest> whole(kdbxmill::Result<SshRequest, KeyError> request)
{
    if (!request)
        return std::nullopt;
    return std::move(*request);
}

}  // namespace

std::optional<SshRequest> decode_agent_request(ByteView body)
{
    if (body.empty())
        return std::nullopt;
    SshReader reader(body.subspan(1));
    switch (body[0]) {
    case agent_message::request_identities: return SshRequest{SshRequest::RequestIdentities{}};
    case agent_message::sign_request: return whole(read_sign(reader));
    case agent_message::extension: return whole(read_extension(reader));
    default: return SshRequest{SshRequest::Other{body[0]}};
    }
}

Bytes encode_identities_answer(const std::vector<std::pair<Bytes, std::string>>& keys)
{
    // With no keys the body is five bytes: 12, then a four-byte count of zero.
    Bytes out{agent_message::identities_answer};
    put_u32(out, static_cast<std::uint32_t>(keys.size()));
    for (const auto& [blob, comment] : keys) {
        put_string(out, blob);
        put_text(out, comment);
    }
    return out;
}

Bytes encode_sign_response(ByteView signature)
{
    Bytes out{agent_message::sign_response};
    put_string(out, signature);
    return out;
}

Bytes agent_failure() { return Bytes{agent_message::failure}; }
Bytes agent_success() { return Bytes{agent_message::success}; }

}  // namespace tarnwick::ssh
