#pragma once
// The SSH agent protocol's messages as this agent reads and answers them: a body (framed by a
// 32-bit length on the socket) starts with its type byte; integers are 32-bit big-endian and
// strings carry their length. Only identities, signing and the session-bind extension are
// understood; every other request is answered with failure.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "ssh/keys/ssh_wire.hpp"

namespace tarnwick::ssh {

namespace agent_message {
inline constexpr std::uint8_t failure = 5;
inline constexpr std::uint8_t success = 6;
inline constexpr std::uint8_t request_identities = 11;
inline constexpr std::uint8_t identities_answer = 12;
inline constexpr std::uint8_t sign_request = 13;
inline constexpr std::uint8_t sign_response = 14;
inline constexpr std::uint8_t extension = 27;
}  // namespace agent_message

// The extension with which OpenSSH's clients bind a connection to a session.
inline constexpr std::string_view session_bind_extension = "session-bind@openssh.com";

struct SshRequest {
    struct RequestIdentities {};
    struct Sign {
        Bytes key_blob;
        Bytes data;
        std::uint32_t flags = 0;
    };
    struct SessionBind {
        Bytes host_key;
        Bytes session_id;
        Bytes signature;
        bool forwarding = false;
    };
    struct Other {
        std::uint8_t type = 0;
    };
    std::variant<RequestIdentities, Sign, SessionBind, Other> value;
};

// The request in a body of at least one byte; none when a signing or binding request is cut
// short (the connection then ends without an answer). Bytes after the last field are ignored.
std::optional<SshRequest> decode_agent_request(ByteView body);

Bytes encode_identities_answer(const std::vector<std::pair<Bytes, std::string>>& keys);
Bytes encode_sign_response(ByteView signature);
// The one-byte answers.
Bytes agent_failure();
Bytes agent_success();

}  // namespace tarnwick::ssh
