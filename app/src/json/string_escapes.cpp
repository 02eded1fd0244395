/*
 * Turns the body of a JSON string into the bytes it stands for. One template walks the text,
 * passes on the runs between backslashes whole and decodes each escape, writing escaped characters
 * as UTF-8. The value and key functions differ in where those pieces land, and both skip the walk
 * when told that no escape is present.
 */
#include "json/string_escapes.hpp"

#include "util/hex_digit.hpp"

namespace tarnwick::app {
namespace {

// The body of a checked string with its escapes undone, appended through `put`.
template <class Put>
void unescape(std::string_view raw, Put put)
{
    std::size_t i = 0;
    while (i < raw.size()) {
        const std::size_t backslash = raw.find('\\', i);
        const std::size_t run_end = backslash == raw.npos ? raw.size() : backslash;
        put(raw.substr(i, run_end - i));
        if (backslash == raw.npos)
            return;
        // A checked body has a character after this backslash, so no bounds test is made here or
        // for the digits below.
        const char kind = raw[backslash + 1];
        i = backslash + 2;
        char simple = 0;
        switch (kind) {
        case 'b': simple = '\b'; break;
        case 'f': simple = '\f'; break;
        case 'n': simple = '\n'; break;
        case 'r': simple = '\r'; break;
        case 't': simple = '\t'; break;
        case 'u': break;
        default: simple = kind; break;  // the quote, the backslash and the solidus
        }
        if (kind != 'u') {
            put(std::string_view(&simple, 1));
            continue;
        }
        // Four hex digits, highest first: 00e9 gives 14 * 16 + 9 = 233.
        const auto unit_at = [&](std::size_t at) {
            long unit = 0;
            for (std::size_t k = 0; k < 4; ++k)
                unit = unit * 16 + kdbxmill::hex_digit_value(raw[at + k]);
            return unit;
        };
        long point = unit_at(i);
        i += 4;
        // A high surrogate takes its partner from the next escape: i stands on that backslash, so
        // i + 2 is its first digit and 6 skips it whole. D83D with DE00 gives 0x10000 + 0xF400 +
        // 0x200 = 0x1F600.
        if (point >= 0xD800 && point <= 0xDBFF) {
            point = 0x10000 + ((point - 0xD800) << 10) + (unit_at(i + 2) - 0xDC00);
            i += 6;
        }
        char utf8[4];
        std::size_t length = 0;
        // UTF-8 takes one to four bytes by size: 0xE9 becomes C3 A9. Zero goes out as one real
        // byte, since the length is passed along.
        if (point < 0x80) {
            utf8[length++] = static_cast<char>(point);
        } else if (point < 0x800) {
            utf8[length++] = static_cast<char>(0xC0 | (point >> 6));
            utf8[length++] = static_cast<char>(0x80 | (point & 0x3F));
        } else if (point < 0x10000) {
            utf8[length++] = static_cast<char>(0xE0 | (point >> 12));
            utf8[length++] = static_cast<char>(0x80 | ((point >> 6) & 0x3F));
            utf8[length++] = static_cast<char>(0x80 | (point & 0x3F));
        } else {
            utf8[length++] = static_cast<char>(0xF0 | (point >> 18));
            utf8[length++] = static_cast<char>(0x80 | ((point >> 12) & 0x3F));
            utf8[length++] = static_cast<char>(0x80 | ((point >> 6) & 0x3F));
            utf8[length++] = static_cast<char>(0x80 | (point & 0x3F));
        }
        put(std::string_view(utf8, length));
    }
}

}  // namespace

// A string value goes straight into its wiping buffer: any of them may be a secret.
void unescape_value(std::string_view raw, bool escaped, kdbxmill::SecretBytes& out)
{
    if (!escaped) {
        out = kdbxmill::SecretBytes(raw);
        return;
    }
    // Undoing escapes never lengthens the text.
    out = kdbxmill::SecretBytes::with_capacity(raw.size());
    unescape(raw, [&](std::string_view piece) { out.extend(piece); });
}

// Expects out to be empty: the escaped path appends to it, whereas the plain path replaces it.
void unescape_key(std::string_view raw, bool escaped, std::string& out)
{
    if (!escaped) {
        out.assign(raw);
        return;
    }
    out.reserve(raw.size());
    unescape(raw, [&](std::string_view piece) { out.append(piece); });
}

}  // namespace tarnwick::app
