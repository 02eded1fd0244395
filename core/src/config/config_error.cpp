/*
 * Io, then Parse are tried and Write is what remains, so the closing std::get matches the one
 * alternative left.
 */
#include "config/config_error.hpp"

namespace tarnwick::config {

std::string ConfigError::message() const
{
    if (const auto* io = std::get_if<Io>(&value))
        return io->error.message();
    if (const auto* parse = std::get_if<Parse>(&value))
        return "config file: " + parse->error.message();
    return "config file: " + std::get<Write>(value).error.message();
}

}  // namespace tarnwick::config
