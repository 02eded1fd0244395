/*
 * Reduces a host name to its registrable domain by asking libpsl, once a test on the text alone
 * has turned away IP addresses and dotless names.
 */
#include "browser/registrable_domain.hpp"

#include <libpsl.h>

namespace tarnwick::browser {

bool is_ip_address(std::string_view host)
{
    if (host.starts_with('['))
        return true;
    const std::size_t last_dot = host.rfind('.');
    const std::string_view last = last_dot == std::string_view::npos ? host : host.substr(last_dot + 1);
    return !last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos;
}

std::optional<std::string> registrable_domain(std::string_view host)
{
    if (host.find('.') == std::string_view::npos || is_ip_address(host))
        return std::nullopt;
    // libpsl reads NUL-terminated text.
    const std::string name(host);
    const char* domain = psl_registrable_domain(psl_builtin(), name.c_str());
    if (domain == nullptr)
        return std::nullopt;
    return std::string(domain);
}

}  // namespace tarnwick::browser
