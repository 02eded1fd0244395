#pragma once
// A web address reduced to what page matching compares: the host, a port that is not the
// scheme's default, and whether the scheme is plain http.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::browser {

struct PageAddress {
    std::string host;  // lower case, domains in their ASCII form, IPv6 in brackets
    std::optional<std::uint16_t> port;
    bool is_http = false;

    friend bool operator==(const PageAddress&, const PageAddress&) = default;
};

// The address of a URL text as url::url_host reads it (no scheme means https); none for a text
// that is no http or https address with a host.
std::optional<PageAddress> page_address(std::string_view url_text);

}  // namespace tarnwick::browser
