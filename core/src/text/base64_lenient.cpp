#include "text/base64_lenient.hpp"

#include <array>
#include <cstdint>

namespace tarnwick::text {
namespace {

constexpr std::int8_t not_base64 = -1;
constexpr std::int8_t skipped = -2;

// Each byte's 6-bit value in the URL-safe alphabet (with "+" and "/" read as "-" and "_"), or
// one of the two markers.
constexpr std::array<std::int8_t, 256> symbol_values = [] {
    std::array<std::int8_t, 256> values{};
    values.fill(not_base64);
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    for (std::size_t i = 0; i < alphabet.size(); ++i)
        values[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
    values['+'] = 62;
    values['/'] = 63;
    for (const char space : {'\t', '\n', '\f', '\r', ' '})
        values[static_cast<unsigned char>(space)] = skipped;
    return values;
}();

// The symbols' values without the white space and the padding; none for a stray character or
// padding that is not at the end.
std::optional<kdbxmill::SecretBytes> symbols_of(std::string_view text)
{
    kdbxmill::SecretBytes symbols = kdbxmill::SecretBytes::with_capacity(text.size());
    std::size_t padding = 0;
    for (const char c : text) {
        const std::int8_t value = symbol_values[static_cast<unsigned char>(c)];
        if (value == skipped)
            continue;
        if (c == '=') {
            ++padding;
            continue;
        }
        if (value == not_base64 || padding > 0)
            return std::nullopt;
        symbols.push_back(static_cast<std::uint8_t>(value));
    }
    if (padding > 2)
        return std::nullopt;
    return symbols;
}

}  // namespace

std::optional<kdbxmill::SecretBytes> decode_base64_lenient(std::string_view text)
{
    const std::optional<kdbxmill::SecretBytes> symbols = symbols_of(text);
    if (!symbols || symbols->size() % 4 == 1)
        return std::nullopt;
    const std::span<const std::uint8_t> values = symbols->span();
    kdbxmill::SecretBytes out = kdbxmill::SecretBytes::with_capacity(values.size() * 3 / 4);
    std::uint32_t bits = 0;
    int held = 0;
    for (const std::uint8_t value : values) {
        bits = (bits << 6 | value) & 0xFFFFFF;
        held += 6;
        if (held >= 8) {
            held -= 8;
            out.push_back(static_cast<std::uint8_t>(bits >> held));
        }
    }
    // What the last symbol carries beyond the last whole byte must be zero.
    if ((bits & ((1U << held) - 1)) != 0)
        return std::nullopt;
    bits = 0;
    return out;
}

}  // namespace tarnwick::text
