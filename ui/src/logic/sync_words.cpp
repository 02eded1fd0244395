#include "logic/sync_words.hpp"

#include "logic/format.hpp"

namespace tarnwick::ui {

namespace {

bool is_loopback(std::string_view host)
{
    return host == "localhost" || host.ends_with(".localhost") || host == "127.0.0.1" || host == "[::1]";
}

bool all_digits(std::string_view s)
{
    if (s.empty())
        return false;
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

} // namespace

std::optional<std::string> check_url(std::string_view address)
{
    constexpr std::string_view need_https = "the address must start with https://";
    auto sep = address.find("://");
    if (sep == std::string_view::npos)
        return std::string(need_https);
    std::string_view scheme = address.substr(0, sep), rest = address.substr(sep + 3);
    std::string_view authority = rest.substr(0, rest.find('/'));
    if (authority.empty())
        return "the address has no server name";
    if (authority.find('@') != std::string_view::npos)
        return "put the user name and password in their own fields, not in the address";
    std::string_view host;
    if (authority.front() == '[') {
        auto close = authority.find(']');
        host = close == std::string_view::npos ? authority : authority.substr(0, close + 1);
    } else {
        host = authority.substr(0, authority.rfind(':'));
    }
    if (scheme == "https")
        return std::nullopt;
    if (scheme == "http")
        return is_loopback(host) ? std::nullopt
                                 : std::optional<std::string>("the address must start with https://; http:// would send the password in the clear");
    return std::string(need_https);
}

std::string age_text(std::int64_t seconds)
{
    std::int64_t s = seconds < 0 ? 0 : seconds;
    if (s < 60)
        return "just now";
    if (s < 3600)
        return fill("{} {} ago", {std::to_string(s / 60), "min"});
    if (s < 86400)
        return fill("{} {} ago", {std::to_string(s / 3600), "h"});
    std::int64_t d = s / 86400;
    return fill("{} day{} ago", {std::to_string(d), d == 1 ? "" : "s"});
}

std::optional<std::string> to_iso(std::string_view stamp)
{
    if (stamp.size() < 18 || stamp[8] != 'T' || stamp[15] != '.' || stamp.back() != 'Z')
        return std::nullopt;
    std::string_view pieces[] = {stamp.substr(0, 4),  stamp.substr(4, 2),  stamp.substr(6, 2),
                                 stamp.substr(9, 2),  stamp.substr(11, 2), stamp.substr(13, 2),
                                 stamp.substr(16, stamp.size() - 17)};
    for (auto p : pieces)
        if (!all_digits(p))
            return std::nullopt;
    return fill("{}-{}-{}T{}:{}:{}.{}Z", {pieces[0], pieces[1], pieces[2], pieces[3], pieces[4], pieces[5], pieces[6]});
}

} // namespace tarnwick::ui
