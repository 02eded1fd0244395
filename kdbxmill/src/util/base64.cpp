/*
 * Converts bytes to and from padded base64 and lowercase hex. Every base64 decoder first runs
 * validate, which checks the whole text and computes the decoded length, and only then
 * decode_into, which checks nothing itself, so a refused base64 text leaves the caller's buffers
 * untouched. Encoder and decoder share one alphabet, from which the lookup table is built at
 * compile time.
 */
#include "util/base64.hpp"

#include <array>

#include <fmt/format.h>

#include "util/panic.hpp"

namespace kdbxmill {

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Each byte's value as a symbol, -1 outside the alphabet: looked up, since an open decodes every
// id, time and protected value of the document.
constexpr std::array<std::int8_t, 256> symbol_values = [] {
    std::array<std::int8_t, 256> table{};
    // Zero can't mark a missing entry, since 'A' has the value 0. The padding sign '=' stays at -1
    // too.
    table.fill(-1);
    for (std::size_t i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
    return table;
}();

int symbol_value(unsigned char c)
{
    return symbol_values[c];
}

// Checks the text and gives the number of decoded bytes.
Result<std::size_t, Base64Error> validate(std::string_view text)
{
    // Holds the full text size until the first '=' is met, so it also tells whether padding has
    // begun.
    std::size_t symbols = text.size();
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '=') {
            if (symbols == text.size())
                symbols = i;
            continue;
        }
        // A symbol after padding is as wrong as a symbol outside the alphabet.
        if (symbol_value(c) < 0 || symbols != text.size())
            return fail(Base64Error{Base64Error::Kind::InvalidSymbol, c, i});
    }
    // A single leftover symbol carries 6 bits, too few for a byte. Testing this before the padding
    // makes "QUJDR" an InvalidLength of 5.
    if (symbols % 4 == 1)
        return fail(Base64Error{Base64Error::Kind::InvalidLength, 0, symbols});
    const std::size_t padding = text.size() - symbols;
    // "QQ==" has two symbols and needs two signs, "QUI=" needs one. "QUJD====" fills whole groups
    // of four, yet is refused because four symbols need none.
    if (text.size() % 4 != 0 || padding != (4 - symbols % 4) % 4)
        return fail(Base64Error{Base64Error::Kind::InvalidPadding});
    if (symbols % 4 != 0) {
        const auto last = static_cast<unsigned char>(text[symbols - 1]);
        // Two symbols carry 12 bits for one byte and leave 4 unused; three carry 18 for two bytes
        // and leave 2. Without this test "QR==" (last value 17) would decode to the same byte as
        // "QQ==" (last value 16).
        const int unused_mask = symbols % 4 == 2 ? 0x0f : 0x03;
        if ((symbol_value(last) & unused_mask) != 0)
            return fail(Base64Error{Base64Error::Kind::InvalidLastSymbol, last, symbols - 1});
    }
    // Six symbols give 3 + 1 = 4 bytes, seven give 3 + 2 = 5.
    return symbols / 4 * 3 + (symbols % 4 == 0 ? 0 : symbols % 4 - 1);
}

// Needs text that validate accepted, and room at out for the length it returned.
void decode_into(std::string_view text, std::uint8_t* out)
{
    std::uint32_t accumulator = 0;
    int bits = 0;
    for (const char c : text) {
        if (c == '=')
            break;
        // At most 12 bits are ever pending, so what the shift pushes off the top has already been
        // written.
        accumulator = (accumulator << 6) | static_cast<std::uint32_t>(symbol_value(static_cast<unsigned char>(c)));
        bits += 6;
        if (bits >= 8) {
            // For "QUI=" the values 16 and 20 give 0x41 with 4 bits left; adding 8 gives 0x42 with
            // 2 zero bits left, which are dropped.
            bits -= 8;
            *out++ = static_cast<std::uint8_t>(accumulator >> bits);
        }
    }
    accumulator = 0;
}

}  // namespace

std::string Base64Error::message() const
{
    switch (kind) {
    case Kind::InvalidSymbol:
        return fmt::format("Invalid symbol {}, offset {}.", symbol, offset);
    case Kind::InvalidLength:
        return fmt::format("Invalid input length: {}", offset);
    case Kind::InvalidLastSymbol:
        return fmt::format("Invalid last symbol {}, offset {}.", symbol, offset);
    case Kind::InvalidPadding:
        return "Invalid padding";
    }
    return {};
}

std::string base64_encode(std::span<const std::uint8_t> bytes)
{
    // Filled in place: a save encodes hundreds of thousands of short values.
    std::string text(base64_encoded_size(bytes.size()), '=');
    base64_encode_into(bytes, text.data());
    return text;
}

void base64_encode_into(std::span<const std::uint8_t> bytes, char* out)
{
    std::size_t i = 0;
    // Written as i + 3 because size() - 3 would wrap around for inputs under three bytes.
    for (; i + 3 <= bytes.size(); i += 3, out += 4) {
        const std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        out[0] = alphabet[v >> 18];
        out[1] = alphabet[(v >> 12) & 63];
        out[2] = alphabet[(v >> 6) & 63];
        out[3] = alphabet[v & 63];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        // Absent bytes count as zero, which leaves the unused bits clear as validate demands: 0x41
        // alone becomes "QQ==".
        const std::uint32_t v = (bytes[i] << 16) | (rest == 2 ? bytes[i + 1] << 8 : 0);
        out[0] = alphabet[v >> 18];
        out[1] = alphabet[(v >> 12) & 63];
        out[2] = rest == 2 ? alphabet[(v >> 6) & 63] : '=';
        out[3] = '=';
    }
}

Result<std::vector<std::uint8_t>, Base64Error> base64_decode(std::string_view text)
{
    const std::size_t length = TRY(validate(text));
    std::vector<std::uint8_t> bytes(length);
    decode_into(text, bytes.data());
    return bytes;
}

Result<std::size_t, Base64Error> base64_decode_into(std::string_view text, std::span<std::uint8_t> out)
{
    // The bound counts padding as data, so "QQ==" needs room for 3 bytes though 1 is written.
    if (out.size() < text.size() / 4 * 3)
        panic("base64_decode_into: the buffer is too small for the text");
    const std::size_t length = TRY(validate(text));
    decode_into(text, out.data());
    return length;
}

Result<std::span<const std::uint8_t>, Base64Error> base64_decode_small(std::string_view text, std::span<std::uint8_t> small,
                                                                       std::vector<std::uint8_t>& large)
{
    // The same bound as in base64_decode_into, so its panic can't be reached from here.
    if (text.size() / 4 * 3 <= small.size())
        return std::span<const std::uint8_t>(small.first(TRY(base64_decode_into(text, small))));
    large = TRY(base64_decode(text));
    // The span views the caller's vector and holds only until that is changed or destroyed.
    return std::span<const std::uint8_t>(large);
}

Result<SecretBytes, Base64Error> base64_decode_secret(std::string_view text)
{
    const std::size_t length = TRY(validate(text));
    SecretBytes bytes;
    bytes.resize(length);
    decode_into(text, bytes.data());
    return bytes;
}

std::string hex_encode(std::span<const std::uint8_t> bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const std::uint8_t b : bytes) {
        text.push_back(digits[b >> 4]);
        text.push_back(digits[b & 15]);
    }
    return text;
}

int hex_digit_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool hex_decode_into(std::string_view text, std::span<std::uint8_t> out)
{
    // Also refuses odd lengths, and keeps both digit indexes below within the text.
    if (text.size() != out.size() * 2)
        return false;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const int hi = hex_digit_value(text[2 * i]);
        const int lo = hex_digit_value(text[2 * i + 1]);
        // Bytes decoded before the bad digit stay in out, so its contents mean nothing after
        // false.
        if (hi < 0 || lo < 0)
            return false;
        out[i] = static_cast<std::uint8_t>(hi << 4 | lo);
    }
    return true;
}

}  // namespace kdbxmill
