/*
 * Turns host text into one of the Host alternatives and writes a Host back as text. parse_host
 * picks the path by the first character and by is_opaque: brackets mean IPv6, an opaque host is
 * only checked and encoded, and anything else is decoded, converted to ASCII, checked, and then
 * becomes an IPv4 address or a domain.
 */
#include "text/url/host.hpp"

#include <algorithm>
#include <string_view>

#include <fmt/format.h>

#include "text/url/host_parser.hpp"
#include "text/url/percent_encode.hpp"
#include "util/utf8.hpp"

namespace tarnwick::url {

namespace {

// The explicit length is needed because the list starts with NUL, where a plain literal would end.
constexpr std::string_view forbidden_host_code_points{"\0\t\n\r #/:<>?@[\\]^|", 17};

bool is_forbidden_host_code_point(char c)
{
    return forbidden_host_code_points.find(c) != std::string_view::npos;
}

bool is_forbidden_domain_code_point(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    // A "%" here is left over after percent-decoding, so it is refused; an opaque host, which is
    // not decoded, may hold one.
    return is_forbidden_host_code_point(c) || byte <= 0x1F || c == '%' || byte == 0x7F;
}

kdbxmill::Result<Host, ParseError> parse_opaque_host(std::string_view input)
{
    if (std::ranges::any_of(input, is_forbidden_host_code_point))
        return kdbxmill::fail(ParseError{ParseError::Kind::InvalidDomainCharacter});
    if (input.empty())
        return EmptyHost{};
    return OpaqueHost{percent_encode(input, EncodeSet::c0_control())};
}

}  // namespace

std::string serialize_ipv4(Ipv4Address address)
{
    const std::uint32_t n = address.value;
    // 0x7F000001 gives 127.0.0.1.
    return fmt::format("{}.{}.{}.{}", n >> 24, (n >> 16) & 0xFF, (n >> 8) & 0xFF, n & 0xFF);
}

std::string serialize_host(const Host& host)
{
    struct Writer {
        std::string operator()(const Domain& d) const { return d.name; }
        std::string operator()(Ipv4Address a) const { return serialize_ipv4(a); }
        std::string operator()(const Ipv6Address& a) const { return "[" + serialize_ipv6(a) + "]"; }
        std::string operator()(const OpaqueHost& h) const { return h.text; }
        std::string operator()(EmptyHost) const { return {}; }
    };
    return std::visit(Writer{}, host);
}

namespace detail {

kdbxmill::Result<Host, ParseError> parse_host(std::string_view input, bool is_opaque)
{
    if (input.starts_with('[')) {
        if (!input.ends_with(']'))
            return kdbxmill::fail(ParseError{ParseError::Kind::InvalidIpv6Address});
        // Both brackets are present by now, so the text has at least two characters and size() - 2
        // cannot wrap.
        return TRY(parse_ipv6(input.substr(1, input.size() - 2)));
    }
    if (is_opaque)
        return parse_opaque_host(input);

    const kdbxmill::SecretBytes decoded = percent_decode(input);
    // The decoded bytes are read as UTF-8 with U+FFFD for what breaks it, which UTS #46 refuses.
    const kdbxmill::SecretBytes repaired = kdbxmill::is_valid_utf8(decoded.view())
                                               ? kdbxmill::SecretBytes{}
                                               : kdbxmill::utf8_lossy_secret(decoded.view());
    // An empty `repaired` means the decoded bytes were valid already. The view points into one of
    // the two local buffers.
    const std::string_view domain = repaired.empty() ? decoded.view() : repaired.view();
    std::string ascii = TRY(domain_to_ascii(domain));
    if (ascii.empty())
        return kdbxmill::fail(ParseError{ParseError::Kind::EmptyHost});
    if (std::ranges::any_of(ascii, is_forbidden_domain_code_point))
        return kdbxmill::fail(ParseError{ParseError::Kind::InvalidDomainCharacter});
    if (ends_in_a_number(ascii))
        return TRY(parse_ipv4(ascii));
    return Domain{std::move(ascii)};
}

}  // namespace detail

}  // namespace tarnwick::url
