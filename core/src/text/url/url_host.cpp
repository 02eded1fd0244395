/*
 * Turns a loosely written web address into a parsed URL, supplying https where no scheme is
 * written and refusing other schemes.
 */
#include "text/url/url_host.hpp"

#include <string>

#include "text/unicode/trim.hpp"

namespace tarnwick::url {

std::optional<Url> url_host(std::string_view text)
{
    const std::string_view trimmed = unicode::trim_white_space(text);
    if (trimmed.empty())
        return std::nullopt;
    // Without the prefix, "localhost:8080" would be read as a URL with the scheme "localhost".
    auto parsed = trimmed.find("://") != std::string_view::npos ? Url::parse(trimmed)
                                                                 : Url::parse("https://" + std::string(trimmed));
    if (!parsed || (parsed->scheme() != "http" && parsed->scheme() != "https"))
        return std::nullopt;
    return std::move(*parsed);
}

}  // namespace tarnwick::url
