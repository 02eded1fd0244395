#pragma once
// The host of a URL, in the five forms the URL Standard gives it.

#include <array>
#include <cstdint>
#include <string>
#include <variant>

namespace tarnwick::url {

// A domain of a special URL, already through UTS #46: ASCII, lower case.
struct Domain {
    std::string name;
    friend bool operator==(const Domain&, const Domain&) = default;
};

struct Ipv4Address {
    std::uint32_t value = 0;  // the first byte written is the most significant
    friend bool operator==(const Ipv4Address&, const Ipv4Address&) = default;
};

struct Ipv6Address {
    std::array<std::uint16_t, 8> pieces{};
    friend bool operator==(const Ipv6Address&, const Ipv6Address&) = default;
};

// The host of a URL that is not special, percent-encoded as written.
struct OpaqueHost {
    std::string text;
    friend bool operator==(const OpaqueHost&, const OpaqueHost&) = default;
};

// The empty host of "file:///x" or "foo://".
struct EmptyHost {
    friend bool operator==(const EmptyHost&, const EmptyHost&) = default;
};

using Host = std::variant<Domain, Ipv4Address, Ipv6Address, OpaqueHost, EmptyHost>;

// "example.com", "127.0.0.1", "[::1]", the opaque text, or "".
std::string serialize_host(const Host& host);
// "1.2.3.4".
std::string serialize_ipv4(Ipv4Address address);
// "2001:db8::1": lower-case hex, the first longest run of two or more zero pieces written "::".
std::string serialize_ipv6(const Ipv6Address& address);

}  // namespace tarnwick::url
