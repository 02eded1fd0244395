#include "text/base64_lenient.hpp"

#include <cstdint>

namespace tarnwick::text {
namespace {

int sextet(std::uint8_t c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '-')
        return 62;
    if (c == '_')
        return 63;
    return -1;
}

kdbxmill::SecretBytes cleaned(std::string_view text)
{
    kdbxmill::SecretBytes out = kdbxmill::SecretBytes::with_capacity(text.size());
    for (const char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r')
            continue;
        out.push_back(static_cast<std::uint8_t>(c == '+' ? '-' : c == '/' ? '_' : c));
    }
    return out;
}

}  // namespace

std::optional<kdbxmill::SecretBytes> decode_base64_lenient(std::string_view text)
{
    const kdbxmill::SecretBytes clean = cleaned(text);
    std::size_t length = clean.size();
    std::size_t padding = 0;
    while (length > 0 && clean.data()[length - 1] == '=') {
        --length;
        ++padding;
    }
    const std::size_t last = length % 4;
    if (last == 1 || padding > (last == 0 ? 0 : 4 - last))
        return std::nullopt;
    kdbxmill::SecretBytes bytes = kdbxmill::SecretBytes::with_capacity(length * 3 / 4);
    std::uint32_t group = 0;
    int bits = 0;
    for (std::size_t i = 0; i < length; ++i) {
        const int value = sextet(clean.data()[i]);
        if (value < 0)
            return std::nullopt;
        group = (group << 6) | static_cast<std::uint32_t>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes.push_back(static_cast<std::uint8_t>(group >> bits));
            group &= (1u << bits) - 1;
        }
    }
    if (group != 0)
        return std::nullopt;  // the last character's unused bits
    return bytes;
}

}  // namespace tarnwick::text
