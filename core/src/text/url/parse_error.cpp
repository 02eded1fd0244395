/*
 * Gives each ParseError its display text by using the kind's number as an index into a table.
 */
#include "text/url/parse_error.hpp"

#include <array>

namespace tarnwick::url {

namespace {

// Must stay in the order of ParseError::Kind.
constexpr std::array<std::string_view, 9> messages = {
    "relative URL without a base",
    "relative URL against a base with an opaque path",
    "empty host",
    "invalid domain character",
    "invalid international domain name",
    "invalid port number",
    "invalid IPv4 address",
    "invalid IPv6 address",
    "URLs more than 4 GB are not supported",
};
// Compares only the count, with Overflow taken as the last kind; it does not notice texts in the
// wrong order.
static_assert(messages.size() == static_cast<std::size_t>(ParseError::Kind::Overflow) + 1);

}  // namespace

std::string_view ParseError::message() const
{
    return messages[static_cast<std::size_t>(kind)];
}

}  // namespace tarnwick::url
