/*
 * Decides whether a request's origin, challenge and relying party are acceptable, without keeping
 * any state. An origin is accepted on its parsed URL parts, and its host is what
 * check_relying_party compares a requested id with. That comparison works on lower-cased text,
 * whole labels and the public-suffix list. A refusal is an empty optional or false.
 */
#include "passkey/request_checks.hpp"

#include <algorithm>

#include "passkey/public_suffix.hpp"
#include "text/url/url.hpp"

namespace tarnwick::passkey {

namespace {

// Plain ranges keep the answer independent of the locale and defined for negative char values.
bool is_ascii_alnum(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

std::string ascii_lower(std::string_view text)
{
    std::string lower(text);
    std::ranges::transform(lower, lower.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
    return lower;
}

// Demands a dot before the suffix: "a.example.com" (13) ends with "example.com" (11) after the dot
// at index 1, but "badexample.com" has a "d" there. The strict size test also keeps that index
// from wrapping below zero.
bool ends_with_label(std::string_view name, std::string_view suffix)
{
    return name.size() > suffix.size() && name.ends_with(suffix) && name[name.size() - suffix.size() - 1] == '.';
}

// Four decimal numbers of 0 to 255, without leading zeros, separated by dots.
bool is_dotted_ipv4(std::string_view text)
{
    int parts = 0;
    while (true) {
        const std::size_t dot = std::min(text.find('.'), text.size());
        const std::string_view part = text.substr(0, dot);
        // The length and digit tests come before std::stoi, which would otherwise throw on text or
        // huge numbers. A final dot leaves an empty part and so fails.
        if (part.empty() || part.size() > 3 || (part.size() > 1 && part[0] == '0') ||
            !std::ranges::all_of(part, [](char c) { return c >= '0' && c <= '9'; }) || std::stoi(std::string(part)) > 255)
            return false;
        ++parts;
        if (dot == text.size())
            return parts == 4;
        text.remove_prefix(dot + 1);
    }
}

bool is_local_host(std::string_view host)
{
    return host == "localhost" || host.ends_with(".localhost");
}

}  // namespace

std::optional<AcceptedOrigin> parse_origin(std::string_view text)
{
    const auto url = url::Url::parse(text);
    if (!url)
        return std::nullopt;
    const std::string host = url->hostname();
    const std::string path = url->pathname();
    const bool secure = url->scheme() == "https" || (url->scheme() == "http" && is_local_host(host));
    if (url->has_credentials() || url->query() || url->fragment() || (path != "" && path != "/") || !url->host() ||
        host.empty() || !secure)
        return std::nullopt;
    return AcceptedOrigin{url->origin(), host};
}

bool is_valid_challenge(std::string_view challenge)
{
    constexpr std::string_view extra = "-_+/=";
    return challenge.size() >= 16 &&
           std::ranges::all_of(challenge, [&](char c) { return is_ascii_alnum(c) || extra.find(c) != extra.npos; });
}

bool is_valid_domain(std::string_view text)
{
    return !text.empty() && !text.ends_with('.') &&
           std::ranges::all_of(text, [](char c) { return is_ascii_alnum(c) || c == '-' || c == '.'; }) &&
           !is_dotted_ipv4(text);
}

std::optional<std::string> check_relying_party(std::optional<std::string_view> requested, std::string_view host)
{
    if (!requested)
        return std::string(host);
    std::string rp = ascii_lower(*requested);
    const std::string h = ascii_lower(host);
    if (rp.empty() || !is_valid_domain(h))
        return std::nullopt;
    // Equality is settled before the suffix rules, so a host such as "localhost" can be its own
    // id.
    if (rp == h)
        return rp;
    if (!is_valid_domain(rp) || !ends_with_label(h, rp) || public_suffix(rp) == std::string_view(rp))
        return std::nullopt;
    // The id must also be longer than the suffix of the full host. For "login.example.co.uk" that
    // suffix is "co.uk", so "example.co.uk" passes.
    const auto host_suffix = public_suffix(h);
    if (!host_suffix || ends_with_label(*host_suffix, rp) || !ends_with_label(rp, *host_suffix))
        return std::nullopt;
    return rp;
}

}  // namespace tarnwick::passkey
