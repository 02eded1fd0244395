#pragma once
// What the two passkey actions share: their first checks (the pairing, the request's
// "publicKey", the page origin), the error reply sealed like any answer, the time-out rule and
// the decoding of credential ids. The protocol errors end an action in plain; every later
// refusal is a passkey error inside a sealed reply.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "browser/actions.hpp"
#include "passkey/request_checks.hpp"
#include "util/secret.hpp"

namespace tarnwick::browser {

// The request as both actions have accepted it so far.
struct PasskeyStart {
    std::string client;               // the pairing's id
    const Json* public_key = nullptr;  // the "publicKey" object, with at least one member
    passkey::AcceptedOrigin origin;
};

// AssociationFailed (8), EmptyPublicKey (24) or InvalidUrlProvided (25), in that order.
kdbxmill::Result<PasskeyStart, BrowserError> start_passkey_request(const ConnectionState& connection,
                                                                   const RequestContext& request);

// The "challenge" text as sent, or ChallengeTooShort.
kdbxmill::Result<std::string, BrowserError> check_challenge(const Json& public_key);

// The origin's host as a domain (InvalidEffectiveDomain), then the relying party id to use for
// the requested one, a string member or none (OriginAndRpIdMismatch).
kdbxmill::Result<std::string, BrowserError> check_site(const PasskeyStart& start,
                                                       std::optional<std::string_view> requested_rp);

// {"response": {"errorCode": <code>}}, the code a JSON integer.
Json passkey_error_reply(BrowserError code);

// "timeout" as milliseconds: a positive integer clamped to 30000..600000, anything else 30000.
std::uint64_t passkey_timeout(const Json& public_key);

// The member as a string, or none.
std::optional<std::string_view> string_member(const Json& value, std::string_view key);
// The member when it is an object, or none.
const Json* object_member(const Json& value, std::string_view key);

// A credential id sent as base64 text, decoded leniently; none when it does not decode.
std::optional<kdbxmill::SecretBytes> credential_id_of(const Json& id);

}  // namespace tarnwick::browser
