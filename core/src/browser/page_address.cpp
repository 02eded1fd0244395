/*
 * Turns URL text into the host, port and plain-http mark that matching compares, giving none when
 * parsing fails or the host is missing or empty.
 */
#include "browser/page_address.hpp"

#include "text/url/web_address.hpp"

namespace tarnwick::browser {

std::optional<PageAddress> page_address(std::string_view url_text)
{
    const std::optional<url::Url> address = url::url_host(url_text);
    if (!address || !address->host())
        return std::nullopt;
    PageAddress page{address->hostname(), address->port(), address->scheme() == "http"};
    if (page.host.empty())
        return std::nullopt;
    return page;
}

}  // namespace tarnwick::browser
