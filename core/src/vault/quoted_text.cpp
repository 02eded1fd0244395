#include "vault/quoted_text.hpp"

#include <cstdint>

#include <fmt/format.h>

#include "util/utf8.hpp"

namespace tarnwick::vault {

namespace {

// The code point of a valid sequence of at most two bytes (the controls need no more).
std::uint32_t short_code_point(std::string_view sequence)
{
    const auto b0 = static_cast<std::uint8_t>(sequence[0]);
    if (sequence.size() == 1)
        return b0;
    if (sequence.size() == 2)
        return (b0 & 0x1Fu) << 6 | (static_cast<std::uint8_t>(sequence[1]) & 0x3Fu);
    return 0x800;  // beyond every control character
}

void append_character(std::string& out, std::string_view sequence)
{
    const std::uint32_t c = short_code_point(sequence);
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
        out += fmt::format("\\u{{{:02x}}}", c);
    else
        out += sequence;
}

}  // namespace

std::string quoted_text(std::string_view text)
{
    std::string out = "\"";
    for (std::size_t at = 0; at < text.size();) {
        const kdbxmill::Utf8Step step = kdbxmill::utf8_step(text, at);
        if (step.valid)
            append_character(out, text.substr(at, step.length));
        else
            out += "\xEF\xBF\xBD";
        at += step.length;
    }
    out += '"';
    return out;
}

}  // namespace tarnwick::vault
