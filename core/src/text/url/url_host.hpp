#pragma once
// The web address a text names, for taking its host: an http or https URL, written with or
// without its scheme.

#include <optional>
#include <string_view>

#include "text/url/url.hpp"

namespace tarnwick::url {

// The text trimmed of White_Space; with "://" in it parsed as it is, else after "https://". None
// for an empty text, one that does not parse, or a scheme other than http and https.
std::optional<Url> url_host(std::string_view text);

}  // namespace tarnwick::url
