#pragma once
// Web addresses as people and other programs write them in entries and requests: "example.com/x"
// means https, surrounding white space does not count, and only http and https addresses are web
// addresses. The browser's page matching, saved logins, passkey origins and imports all read
// addresses this one way.

#include <optional>
#include <string_view>

#include "text/url/url.hpp"

namespace tarnwick::url {

// The text, trimmed of Unicode White_Space, read as a URL: unchanged when it holds "://", else
// after "https://". None for an empty text, a text that does not parse, or a scheme other than
// http and https. The port is absent when it is the scheme's default, as Url keeps it.
std::optional<Url> url_host(std::string_view text);

}  // namespace tarnwick::url
