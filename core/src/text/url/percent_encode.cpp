/*
 * Writes bytes as "%XX" escapes and reads them back. One template does the encoding for both plain
 * strings and secret buffers, with the caller's set deciding which bytes are escaped; decoding
 * needs no set.
 */
#include "text/url/percent_encode.hpp"

#include <optional>

namespace tarnwick::url {

namespace {

constexpr char hex_digits[] = "0123456789ABCDEF";

template <class Out>
void encode(std::string_view text, EncodeSet set, Out& out)
{
    for (const char c : text) {
        const auto byte = static_cast<std::uint8_t>(c);
        if (!set.contains(byte)) {
            out.push_back(byte);
            continue;
        }
        // The high four bits come first: 0xE9 gives "%E9".
        out.push_back('%');
        out.push_back(hex_digits[byte >> 4]);
        out.push_back(hex_digits[byte & 0xF]);
    }
}

}  // namespace

std::string percent_encode(std::string_view text, EncodeSet set)
{
    std::string out;
    out.reserve(text.size());
    encode(text, set, out);
    return out;
}

void percent_encode_into(std::string_view text, EncodeSet set, kdbxmill::SecretBytes& out)
{
    encode(text, set, out);
}

kdbxmill::SecretBytes percent_decode(std::string_view text)
{
    // Decoding never lengthens the text, so this capacity is enough.
    auto out = kdbxmill::SecretBytes::with_capacity(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text: "%41" decodes to "A", while a final "%4" is copied
        // as it stands. Decoded bytes are not scanned again, so "%2541" gives "%41".
        const bool escape = text[i] == '%' && i + 2 < text.size();
        const auto high = escape ? hex_digit_value(text[i + 1]) : std::nullopt;
        const auto low = high ? hex_digit_value(text[i + 2]) : std::nullopt;
        if (high && low) {
            out.push_back(static_cast<std::uint8_t>(*high << 4 | *low));
            i += 2;
        } else {
            out.push_back(static_cast<std::uint8_t>(text[i]));
        }
    }
    return out;
}

}  // namespace tarnwick::url
