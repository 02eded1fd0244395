/*
 * Formats the client data JSON without spaces and in fixed key order; doubled braces print as
 * single ones.
 */
#include "passkey/client_data.hpp"

#include <fmt/format.h>

namespace tarnwick::passkey {

std::string client_data_json(std::string_view type, std::string_view challenge, std::string_view origin)
{
    return fmt::format(R"({{"type":"{}","challenge":"{}","origin":"{}","crossOrigin":false}})", type, challenge, origin);
}

}  // namespace tarnwick::passkey
