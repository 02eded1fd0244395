/*
 * Converts between UTF-8 and the code points the matchers index, and lowercases them. ASCII text
 * is lowered directly; other text is encoded back to UTF-8, lowered as a whole and decoded again.
 * The intermediate copies hold password characters, so they live in wiping buffers or are wiped by
 * hand.
 */
#include "strength/text.hpp"

#include <algorithm>

#include "text/unicode/lowercase.hpp"
#include "util/utf8.hpp"

namespace tarnwick::strength {

Text decode(std::string_view utf8, std::size_t limit)
{
    Text text;
    // Neither bound can be exceeded, so the vector does not reallocate while it fills.
    text.reserve(std::min(utf8.size(), limit));
    std::size_t at = 0;
    while (at < utf8.size() && text.size() < limit)
        text.push_back(kdbxmill::utf8_decode(utf8, at).value_or(U'\uFFFD'));
    return text;
}

Text lowercase(TextView text)
{
    if (std::all_of(text.begin(), text.end(), [](char32_t c) { return c < 0x80; })) {
        Text lowered(text.begin(), text.end());
        for (char32_t& c : lowered)
            if (is_ascii_upper(c))
                c += U'a' - U'A';
        return lowered;
    }
    // Four bytes is the longest encoding of a code point, so this capacity covers the whole text.
    kdbxmill::SecretBytes utf8 = kdbxmill::SecretBytes::with_capacity(4 * text.size());
    for (const char32_t c : text) {
        std::uint8_t bytes[4];
        std::size_t length = 0;
        if (c < 0x80) {
            bytes[length++] = static_cast<std::uint8_t>(c);
        } else if (c < 0x800) {
            // For example U+00C9: 0xC9 >> 6 is 3, giving 0xC3, and the low six bits are 9, giving
            // 0x89.
            bytes[length++] = static_cast<std::uint8_t>(0xC0 | (c >> 6));
            bytes[length++] = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            bytes[length++] = static_cast<std::uint8_t>(0xE0 | (c >> 12));
            bytes[length++] = static_cast<std::uint8_t>(0x80 | ((c >> 6) & 0x3F));
            bytes[length++] = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
        } else {
            bytes[length++] = static_cast<std::uint8_t>(0xF0 | (c >> 18));
            bytes[length++] = static_cast<std::uint8_t>(0x80 | ((c >> 12) & 0x3F));
            bytes[length++] = static_cast<std::uint8_t>(0x80 | ((c >> 6) & 0x3F));
            bytes[length++] = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
        }
        utf8.extend(std::span<const std::uint8_t>(bytes, length));
        // The array is on the stack, where no allocator clears it.
        kdbxmill::secure_wipe(bytes, sizeof bytes);
    }
    kdbxmill::SecretBytes lowered;
    unicode::append_lower(utf8.view(), lowered);
    // The result may differ in length from the input, so positions in one need not fit the other.
    return decode(lowered.view(), lowered.size());
}

bool is_ascii_upper(char32_t c) { return c >= U'A' && c <= U'Z'; }
bool is_ascii_lower(char32_t c) { return c >= U'a' && c <= U'z'; }
bool is_ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }

}  // namespace tarnwick::strength
