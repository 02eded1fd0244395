#include "text/url/web_address.hpp"

#include "util/secret.hpp"
#include "util/utf8.hpp"

namespace tarnwick::url {

std::optional<Url> url_host(std::string_view text)
{
    const std::string_view trimmed = kdbxmill::trim_white_space(text);
    if (trimmed.empty())
        return std::nullopt;
    auto parsed = [&] {
        if (trimmed.find("://") != std::string_view::npos)
            return Url::parse(trimmed);
        // The address may carry a user name and password: the joined text is a secret too.
        constexpr std::string_view https = "https://";
        kdbxmill::SecretBytes joined = kdbxmill::SecretBytes::with_capacity(https.size() + trimmed.size());
        joined.extend(https);
        joined.extend(trimmed);
        return Url::parse(joined.view());
    }();
    if (!parsed || (parsed->scheme() != "http" && parsed->scheme() != "https"))
        return std::nullopt;
    return std::move(*parsed);
}

}  // namespace tarnwick::url
