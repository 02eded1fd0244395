/*
 * Turns the bytes of a settings attachment into UTF-8 text and text back into bytes. Decoding
 * picks an encoding from the first bytes, skips its mark and returns the encoding beside the text,
 * so that a caller can hand it back to the encoder and keep byte order and mark. Both directions
 * take their mark length, width and byte order from one table.
 */
#include "ssh/keeagent/settings_text.hpp"

#include "util/utf8.hpp"

namespace tarnwick::ssh {

namespace {

using Encoding = SettingsEncoding;

struct Form {
    Encoding encoding;
    std::size_t mark_length;
    bool utf16;
    bool big_endian;
};

// Indexed by the numeric value of SettingsEncoding, so the rows must stand in the order of the
// enum; the marks in encode_settings_text follow the same order.
constexpr Form forms[] = {
    {Encoding::Utf8, 0, false, false},
    {Encoding::Utf8Marked, 3, false, false},
    {Encoding::Utf16Le, 0, true, false},
    {Encoding::Utf16LeMarked, 2, true, false},
    {Encoding::Utf16BeMarked, 2, true, true},
};

const Form& form_of(Encoding encoding) { return forms[static_cast<int>(encoding)]; }

Encoding encoding_of(std::span<const std::uint8_t> b)
{
    // The marks are tested before the guess from a zero second byte. Without a mark, 3C 00 ("<" in
    // UTF-16 little-endian) gives Utf16Le; an empty or one-byte input falls through to Utf8.
    if (b.size() >= 2 && b[0] == 0xFE && b[1] == 0xFF)
        return Encoding::Utf16BeMarked;
    if (b.size() >= 2 && b[0] == 0xFF && b[1] == 0xFE)
        return Encoding::Utf16LeMarked;
    if (b.size() >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF)
        return Encoding::Utf8Marked;
    if (b.size() >= 2 && b[1] == 0)
        return Encoding::Utf16Le;
    return Encoding::Utf8;
}

std::optional<std::string> decode_utf16(std::span<const std::uint8_t> bytes, bool big_endian)
{
    const std::size_t units = bytes.size() / 2;  // an odd last byte is no code unit
    const auto unit = [&](std::size_t i) -> char32_t {
        const char32_t a = bytes[2 * i], b = bytes[2 * i + 1];
        return big_endian ? (a << 8 | b) : (b << 8 | a);
    };
    std::string text;
    text.reserve(units);
    for (std::size_t i = 0; i < units; ++i) {
        char32_t code = unit(i);
        // A low surrogate met here has no high one before it, since the second unit of a pair is
        // consumed below.
        if (code >= 0xDC00 && code <= 0xDFFF)
            return std::nullopt;
        if (code >= 0xD800 && code <= 0xDBFF) {
            if (i + 1 >= units)
                return std::nullopt;
            const char32_t low = unit(++i);
            if (low < 0xDC00 || low > 0xDFFF)
                return std::nullopt;
            // For D83D DE00 this is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        kdbxmill::utf8_append(text, code);
    }
    return text;
}

void push_unit(std::vector<std::uint8_t>& out, char32_t unit, bool big_endian)
{
    const auto high = static_cast<std::uint8_t>(unit >> 8);
    const auto low = static_cast<std::uint8_t>(unit & 0xFF);
    out.push_back(big_endian ? high : low);
    out.push_back(big_endian ? low : high);
}

}  // namespace

std::optional<SettingsText> decode_settings_text(std::span<const std::uint8_t> bytes)
{
    const Encoding encoding = encoding_of(bytes);
    const Form& form = form_of(encoding);
    const auto body = bytes.subspan(form.mark_length);
    if (form.utf16) {
        auto text = decode_utf16(body, form.big_endian);
        if (!text)
            return std::nullopt;
        return SettingsText{std::move(*text), encoding};
    }
    std::string text(reinterpret_cast<const char*>(body.data()), body.size());
    if (!kdbxmill::is_valid_utf8(text))
        return std::nullopt;
    return SettingsText{std::move(text), encoding};
}

std::vector<std::uint8_t> encode_settings_text(std::string_view text, SettingsEncoding encoding)
{
    static constexpr std::uint8_t marks[][3] = {{}, {0xEF, 0xBB, 0xBF}, {}, {0xFF, 0xFE}, {0xFE, 0xFF}};
    const Form& form = form_of(encoding);
    const std::uint8_t* mark = marks[static_cast<int>(encoding)];
    std::vector<std::uint8_t> out(mark, mark + form.mark_length);
    if (!form.utf16) {
        out.insert(out.end(), text.begin(), text.end());
        return out;
    }
    out.reserve(out.size() + 2 * text.size());
    for (std::size_t at = 0; at < text.size();) {
        // The loop has no step of its own and relies on utf8_decode to move `at` forward. What
        // does not decode is written as U+FFFD.
        const char32_t code = kdbxmill::utf8_decode(text, at).value_or(U'\uFFFD');
        if (code < 0x10000) {
            push_unit(out, code, form.big_endian);
        } else {
            // The reverse of the pairing in decode_utf16: 0x1F600 less 0x10000 is 0xF600, whose
            // upper bits 0x3D give D83D and whose low ten bits 0x200 give DE00.
            push_unit(out, 0xD800 + ((code - 0x10000) >> 10), form.big_endian);
            push_unit(out, 0xDC00 + ((code - 0x10000) & 0x3FF), form.big_endian);
        }
    }
    return out;
}

}  // namespace tarnwick::ssh
