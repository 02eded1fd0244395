// IPv4 addresses in host text: the checker that sends a domain here, and the parser.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "text/url/host_parser.hpp"
#include "text/url/percent_encode.hpp"

namespace tarnwick::url::detail {

namespace {

// Any part above this fails anyway, so parsing saturates here rather than overflow.
constexpr std::uint64_t saturation = std::uint64_t{1} << 40;

std::vector<std::string_view> split_at_dots(std::string_view input)
{
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const std::size_t dot = input.find('.', start);
        parts.push_back(input.substr(start, dot == std::string_view::npos ? dot : dot - start));
        if (dot == std::string_view::npos)
            return parts;
        start = dot + 1;
    }
}

std::optional<unsigned> digit_value(char c, unsigned radix)
{
    const auto value = hex_digit_value(c);
    if (!value || *value >= radix)
        return std::nullopt;
    return *value;
}

// One part: "0x" or "0X" before hex digits, "0" before octal ones, else decimal; a bare
// prefix ("0x") is zero.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input)
{
    if (input.empty())
        return std::nullopt;
    unsigned radix = 10;
    if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
        input.remove_prefix(2);
        radix = 16;
    } else if (input.size() >= 2 && input[0] == '0') {
        input.remove_prefix(1);
        radix = 8;
    }
    std::uint64_t value = 0;
    for (const char c : input) {
        const auto digit = digit_value(c, radix);
        if (!digit)
            return std::nullopt;
        value = std::min(value * radix + *digit, saturation);
    }
    return value;
}

}  // namespace

bool ends_in_a_number(std::string_view domain)
{
    std::vector<std::string_view> parts = split_at_dots(domain);
    if (parts.back().empty()) {
        if (parts.size() == 1)
            return false;
        parts.pop_back();
    }
    const std::string_view last = parts.back();
    if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos)
        return true;
    return parse_ipv4_number(last).has_value();
}

kdbxmill::Result<Ipv4Address, ParseError> parse_ipv4(std::string_view input)
{
    const auto invalid = kdbxmill::fail(ParseError{ParseError::Kind::InvalidIpv4Address});
    std::vector<std::string_view> parts = split_at_dots(input);
    if (parts.back().empty() && parts.size() > 1)
        parts.pop_back();
    if (parts.size() > 4)
        return invalid;
    std::vector<std::uint64_t> numbers;
    for (const std::string_view part : parts) {
        const auto number = parse_ipv4_number(part);
        if (!number)
            return invalid;
        numbers.push_back(*number);
    }
    const std::uint64_t last = numbers.back();
    numbers.pop_back();
    // The last part fills the bytes the others left: up to 2^32 - 1 alone, 255 with three before.
    if (last >= std::uint64_t{1} << (8 * (4 - numbers.size())))
        return invalid;
    std::uint64_t address = last;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        if (numbers[i] > 255)
            return invalid;
        address += numbers[i] << (8 * (3 - i));
    }
    return Ipv4Address{static_cast<std::uint32_t>(address)};
}

}  // namespace tarnwick::url::detail
