#pragma once
// The host parser and its parts, shared by the URL parser's authority and file-host states.

#include <string>
#include <string_view>

#include "text/url/host.hpp"
#include "text/url/parse_error.hpp"
#include "util/result.hpp"

namespace tarnwick::url::detail {

// The text between the authority's "@" (or "//") and its port or path; `is_opaque` for URLs
// that are not special.
kdbxmill::Result<Host, ParseError> parse_host(std::string_view input, bool is_opaque);

// A domain whose last label is a number (decimal, or hex after "0x"), so it must be an IPv4
// address.
bool ends_in_a_number(std::string_view domain);
// IPv4 in every form the Standard accepts: one to four parts, each decimal, octal ("0" first)
// or hex ("0x" first), the last part filling the bytes left over.
kdbxmill::Result<Ipv4Address, ParseError> parse_ipv4(std::string_view input);
// The text between the brackets.
kdbxmill::Result<Ipv6Address, ParseError> parse_ipv6(std::string_view input);

// UTS #46 ToASCII with the Standard's flags, then the checks of an ASCII domain.
kdbxmill::Result<std::string, ParseError> domain_to_ascii(std::string_view domain);

}  // namespace tarnwick::url::detail
