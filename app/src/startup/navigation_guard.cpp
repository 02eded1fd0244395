/*
 * Allows a navigation only if the address parses and its scheme is "tarnwick"; an address that
 * does not parse is refused.
 */
#include "startup/navigation_guard.hpp"

#include "text/url/url.hpp"

namespace tarnwick::app {

bool allow_navigation(std::string_view uri)
{
    auto url = url::Url::parse(uri);
    return url && url->scheme() == "tarnwick";
}

}  // namespace tarnwick::app
