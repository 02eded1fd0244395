/*
 * Picks the accepted form by the text's length alone, strips braces or prefix, and leaves the
 * digits and hyphens to one reader that gives up at the first wrong character.
 */
#include "vault/uuid_text.hpp"

#include <algorithm>
#include <array>

#include "text/url/percent_encode.hpp"

namespace tarnwick::vault {

namespace {

// The 32 digits, with hyphens exactly at the hyphenated form's places when `hyphens` is set.
std::optional<kdbxmill::Uuid> read_digits(std::string_view text, bool hyphens)
{
    constexpr std::array<std::size_t, 4> hyphen_places = {8, 13, 18, 23};
    std::array<std::uint8_t, 16> bytes{};
    std::size_t digit = 0;
    // The digit count needs no check: the callers pass 32 characters without hyphens or 36 with
    // four skipped, so `digit / 2` ends at 15.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (hyphens && std::find(hyphen_places.begin(), hyphen_places.end(), i) != hyphen_places.end()) {
            if (text[i] != '-')
                return std::nullopt;
            continue;
        }
        const auto value = url::hex_digit_value(text[i]);
        if (!value)
            return std::nullopt;
        // The first digit of a pair moves up when the second arrives: "a7" makes 0x0a, then 0xa7.
        bytes[digit / 2] = static_cast<std::uint8_t>(bytes[digit / 2] << 4 | *value);
        ++digit;
    }
    return kdbxmill::Uuid::from_bytes(bytes);
}

}  // namespace

std::optional<kdbxmill::Uuid> parse_uuid_text(std::string_view text)
{
    switch (text.size()) {
    case 32:
        return read_digits(text, false);
    case 36:
        return read_digits(text, true);
    case 38:
        if (text.front() != '{' || text.back() != '}')
            return std::nullopt;
        return read_digits(text.substr(1, 36), true);
    case 45:
        if (!text.starts_with("urn:uuid:"))
            return std::nullopt;
        // The prefix is 9 characters, which leaves the 36 of the hyphenated form.
        return read_digits(text.substr(9), true);
    default:
        return std::nullopt;
    }
}

}  // namespace tarnwick::vault
