/*
 * Walks the text one UTF-8 character at a time and builds the quoted copy: decoded characters are
 * escaped or copied through, and a sequence that fails to decode adds one replacement character
 * without ending the walk.
 */
#include "vault/quoted_text.hpp"

#include <cstdint>

#include <fmt/format.h>

#include "util/utf8.hpp"

namespace tarnwick::vault {

namespace {

void append_character(std::string& out, std::string_view sequence, char32_t c)
{
    switch (c) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    case 0: out += "\\0"; return;
    default: break;
    }
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F))
        out += fmt::format("\\u{{{:02x}}}", static_cast<std::uint32_t>(c));
    else
        out += sequence;
}

}  // namespace

std::string quoted_text(std::string_view text)
{
    std::string out = "\"";
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t start = at;
        const auto c = kdbxmill::utf8_decode(text, at);
        if (c)
            append_character(out, text.substr(start, at - start), *c);
        else
            out += "\xEF\xBF\xBD";
    }
    out += '"';
    return out;
}

}  // namespace tarnwick::vault
