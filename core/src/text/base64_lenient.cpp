/*
 * Decodes in two passes: the first copies the text without white space into secret storage, the
 * second turns symbols into bytes through a lookup table. Lengths and padding are settled between
 * the two, so the second pass sees only symbols. An empty text gives empty bytes, not a failure.
 */
#include "text/base64_lenient.hpp"

#include <array>
#include <cstdint>

namespace tarnwick::text {

namespace {

constexpr std::uint8_t invalid = 0xFF;

constexpr std::array<std::uint8_t, 256> symbol_values = [] {
    std::array<std::uint8_t, 256> values{};
    values.fill(invalid);
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    for (std::size_t k = 0; k < alphabet.size(); ++k)
        values[static_cast<unsigned char>(alphabet[k])] = static_cast<std::uint8_t>(k);
    // Both alphabets share one table, so a text may even mix them.
    values['+'] = values['-'];
    values['/'] = values['_'];
    return values;
}();

bool is_dropped(char c)
{
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

}  // namespace

std::optional<kdbxmill::SecretBytes> decode_base64_lenient(std::string_view text)
{
    kdbxmill::SecretBytes symbols = kdbxmill::SecretBytes::with_capacity(text.size());
    for (const char c : text)
        if (!is_dropped(c))
            symbols.push_back(static_cast<std::uint8_t>(c));

    std::size_t length = symbols.size();
    std::size_t padding = 0;
    while (length > 0 && symbols.data()[length - 1] == '=') {
        --length;
        ++padding;
    }
    // One symbol left over holds 6 bits, too few for a byte. "QQ" and "QQ==" pass; "QQ=" makes 3
    // in all and is refused.
    if (length % 4 == 1 || padding > 2 || (padding > 0 && (length + padding) % 4 != 0))
        return std::nullopt;

    kdbxmill::SecretBytes out = kdbxmill::SecretBytes::with_capacity(length / 4 * 3 + 2);
    std::uint32_t bits = 0;
    int held = 0;
    for (std::size_t k = 0; k < length; ++k) {
        // "=" has no value in the table, so padding in the middle fails here.
        const std::uint8_t value = symbol_values[symbols.data()[k]];
        if (value == invalid)
            return std::nullopt;
        bits = bits << 6 | value;
        held += 6;
        // For "QQ", 16 and 16 make 1040 with 12 bits held; 1040 >> 4 gives 65, and the 4 bits kept
        // are zero. "QR" would leave 1 and be refused.
        if (held >= 8) {
            held -= 8;
            out.push_back(static_cast<std::uint8_t>(bits >> held));
            bits &= (1u << held) - 1;
        }
    }
    // What is left over is the unused low bits of the last symbol.
    if (bits != 0)
        return std::nullopt;
    return out;
}

}  // namespace tarnwick::text
