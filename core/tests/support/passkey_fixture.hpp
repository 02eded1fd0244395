#pragma once
// A paired browser session on a vault opened from its file, for the passkey actions' tests: the
// requests of a page on https://login.example.com, built from JSON text.

#include <string>
#include <string_view>

#include "browser/protocol_json.hpp"
#include "support/browser_client.hpp"
#include "support/browser_host_fixture.hpp"

namespace tarnwick::testing {

inline constexpr std::string_view passkey_origin = "https://login.example.com";
inline constexpr std::string_view passkey_challenge = "Y2hhbGxlbmdlLWNoYWxsZW5nZQ";

class PasskeySession {
public:
    explicit PasskeySession(std::optional<kdbxmill::Database> db = std::nullopt);

    // {"publicKey": <public_key>, "origin": <origin>} with the extra members of `extra` (an
    // object in JSON text) added to the message.
    BrowserSession::Reply call(std::string_view action, std::string_view public_key,
                               std::string_view origin = passkey_origin, std::string_view extra = "{}");
    // A registration of example.com for "alice" with these creation options merged over the
    // defaults (challenge, rp.id example.com, user id "user-1"); the host's answer given first.
    BrowserSession::Reply register_passkey(browser::PasskeyCreateAnswer answer, std::string_view options = "{}",
                                           std::string_view extra = "{}");
    // A sign-in on example.com with these request options merged over the defaults.
    BrowserSession::Reply sign_in(std::optional<std::string> answer, std::string_view options = "{}");

    BrowserVault vault;
    BrowserSession session{vault.host};
};

// The sealed reply's passkey error code, or -1 when the reply carries none.
int passkey_error(const BrowserSession::Reply& reply);
// The plain error reply's code, or "" when there is none.
std::string protocol_error(const BrowserSession::Reply& reply);
// The bytes that a base64 text in a reply (an id, a user handle, client data) stands for.
std::string decoded_base64(const browser::Json& text);

}  // namespace tarnwick::testing
