#include "passkey/public_suffix.hpp"

#include <string>

#include <libpsl.h>

namespace tarnwick::passkey {

std::optional<std::string_view> public_suffix(std::string_view name)
{
    // libpsl reads NUL-terminated text and answers a pointer into it.
    const std::string text(name);
    const char* suffix = psl_unregistrable_domain(psl_builtin(), text.c_str());
    if (suffix == nullptr)
        return std::nullopt;
    return name.substr(static_cast<std::size_t>(suffix - text.c_str()));
}

}  // namespace tarnwick::passkey
