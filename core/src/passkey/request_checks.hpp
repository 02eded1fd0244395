#pragma once
// The checks both passkey actions start with, as pure functions: the page origin, the challenge,
// the effective domain and the relying party. The actions turn a refusal into its error code.

#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::passkey {

// The origin a request came from: its ASCII serialization ("https://example.com", a port only
// when it is not the scheme's default) and its serialized host.
struct AcceptedOrigin {
    std::string origin;
    std::string host;
};

// An absolute https URL (or http on localhost and its sub-domains) with no credentials, query or
// fragment (an empty "?" or "#" counts) and a path of "" or "/"; none for anything else.
std::optional<AcceptedOrigin> parse_origin(std::string_view text);

// At least 16 bytes of ASCII letters, digits and "-_+/=". The text is not decoded.
bool is_valid_challenge(std::string_view challenge);

// Not empty, no final ".", only ASCII letters, digits, "-" and ".", and not an IPv4 address in
// dotted-decimal form.
bool is_valid_domain(std::string_view text);

// The relying party id to use for a request from `host`: the host itself when the request names
// none (`requested` is none when the member is not a string); otherwise the lower-cased id when
// it is the host or a registrable parent domain of it, never a public suffix. None refuses.
std::optional<std::string> check_relying_party(std::optional<std::string_view> requested, std::string_view host);

}  // namespace tarnwick::passkey
