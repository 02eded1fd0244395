#pragma once
// The registrable domain of a host under the public-suffix list (libpsl's built-in list, its
// private section kept): "example.co.uk" for "www.example.co.uk", "user.github.io" for
// "x.user.github.io". IP addresses and names without a dot have none and never reach the list.

#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::browser {

// For a host as PageAddress holds it (lower case, ASCII).
std::optional<std::string> registrable_domain(std::string_view host);

// Whether the host text is an IP address as the URL reader writes one: IPv6 in brackets, or
// IPv4 in dotted decimal (a domain never ends in a number there).
bool is_ip_address(std::string_view host);

}  // namespace tarnwick::browser
