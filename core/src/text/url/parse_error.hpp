#pragma once
// Why a text is not a URL: one kind per way the parser can refuse, each with its display text.

#include <cstdint>
#include <string_view>

namespace tarnwick::url {

struct ParseError {
    enum class Kind : std::uint8_t {
        RelativeUrlWithoutBase,       // no scheme, and no base to resolve against
        RelativeUrlWithOpaqueBase,    // a relative reference against a base with an opaque path
        EmptyHost,                    // a host is required and the authority holds none
        InvalidDomainCharacter,       // a host holding a code point no host may hold
        InvalidInternationalDomain,   // the host fails UTS #46 processing
        InvalidPort,                  // a port that is not a number from 0 to 65535
        InvalidIpv4Address,           // a host ending in a number that is no IPv4 address
        InvalidIpv6Address,           // a bracketed host that is no IPv6 address
        Overflow,                     // input of 4 GiB or more
    };

    Kind kind;

    std::string_view message() const;

    friend bool operator==(const ParseError&, const ParseError&) = default;
};

}  // namespace tarnwick::url
