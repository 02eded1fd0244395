/*
 * Encodes three bytes at a time into four symbols, then a remainder of one or two bytes into two
 * or three, with no padding. The symbols gather in a secret buffer that is moved into the result.
 */
#include "text/base64url.hpp"

namespace tarnwick::text {

kdbxmill::SecretText base64url_encode_secret(std::span<const std::uint8_t> bytes)
{
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    // Four thirds of the size, rounded up: 1, 2 and 3 bytes need 2, 3 and 4 symbols.
    kdbxmill::SecretBytes out = kdbxmill::SecretBytes::with_capacity((bytes.size() * 4 + 2) / 3);
    std::size_t at = 0;
    for (; at + 3 <= bytes.size(); at += 3) {
        const std::uint32_t group = std::uint32_t{bytes[at]} << 16 | std::uint32_t{bytes[at + 1]} << 8 | bytes[at + 2];
        for (const int shift : {18, 12, 6, 0})
            out.push_back(static_cast<std::uint8_t>(alphabet[group >> shift & 0x3F]));
    }
    const std::size_t rest = bytes.size() - at;
    if (rest > 0) {
        // The missing bytes count as zero bits. The single byte 0x41 gives 0x410000, whose top two
        // groups are both 16, so "QQ".
        std::uint32_t group = std::uint32_t{bytes[at]} << 16;
        if (rest == 2)
            group |= std::uint32_t{bytes[at + 1]} << 8;
        out.push_back(static_cast<std::uint8_t>(alphabet[group >> 18 & 0x3F]));
        out.push_back(static_cast<std::uint8_t>(alphabet[group >> 12 & 0x3F]));
        if (rest == 2)
            out.push_back(static_cast<std::uint8_t>(alphabet[group >> 6 & 0x3F]));
    }
    return kdbxmill::SecretText(std::move(out));
}

}  // namespace tarnwick::text
