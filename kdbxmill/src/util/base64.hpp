#pragma once
// Standard base64 (RFC 4648 alphabet, "=" padding required and canonical, no white space).

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"
#include "util/secret.hpp"

namespace kdbxmill {

struct Base64Error {
    enum class Kind { InvalidSymbol, InvalidLength, InvalidLastSymbol, InvalidPadding };
    Kind kind;
    std::uint8_t symbol = 0;  // InvalidSymbol, InvalidLastSymbol
    std::size_t offset = 0;   // InvalidSymbol, InvalidLastSymbol; the length for InvalidLength

    // "Invalid symbol 45, offset 4.", "Invalid input length: 5", "Invalid last symbol 66, offset
    // 3.", "Invalid padding"
    std::string message() const;
    friend bool operator==(const Base64Error&, const Base64Error&) = default;
};

std::string base64_encode(std::span<const std::uint8_t> bytes);
constexpr std::size_t base64_encoded_size(std::size_t length)
{
    return (length + 2) / 3 * 4;
}
// The same into a caller's buffer of base64_encoded_size(bytes.size()) characters.
void base64_encode_into(std::span<const std::uint8_t> bytes, char* out);
// Symbols are checked left to right first, then the length, then the padding, then the unused
// bits of the last symbol.
Result<std::vector<std::uint8_t>, Base64Error> base64_decode(std::string_view text);
Result<SecretBytes, Base64Error> base64_decode_secret(std::string_view text);
// The same into a caller's buffer, which must hold text.size() / 4 * 3 bytes; returns how many
// were written. For short texts decoded often, without an allocation each.
Result<std::size_t, Base64Error> base64_decode_into(std::string_view text, std::span<std::uint8_t> out);
// Into `small` when the text fits it, else into `large`: the decoded bytes, wherever they went.
// For values decoded often that are mostly short, without an allocation each.
Result<std::span<const std::uint8_t>, Base64Error> base64_decode_small(std::string_view text, std::span<std::uint8_t> small,
                                                                       std::vector<std::uint8_t>& large);

// Lowercase hex.
std::string hex_encode(std::span<const std::uint8_t> bytes);
// The value of one hex digit (either case), or -1.
int hex_digit_value(char c);
// Decodes an even number of hex digits (either case) into out; false on any other input.
bool hex_decode_into(std::string_view text, std::span<std::uint8_t> out);

}  // namespace kdbxmill
