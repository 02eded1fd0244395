/*
 * Quotes a string by decoding it one character at a time and choosing for each between an escape
 * and its own bytes. Both public forms share this loop, and a form value decides how control
 * characters and ill-formed bytes come out.
 */
#include "text/quoted_text.hpp"

#include <cstdint>
#include <optional>

#include <fmt/format.h>

#include "util/utf8.hpp"

namespace tarnwick::text {

namespace {

enum class Form { Text, Bytes };

constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

// The escape of a character that has one by name, or nothing.
std::string_view named_escape(char32_t c)
{
    switch (c) {
    case '"': return "\\\"";
    case '\\': return "\\\\";
    case '\n': return "\\n";
    case '\r': return "\\r";
    case '\t': return "\\t";
    case 0: return "\\0";
    default: return {};
    }
}

void append_character(std::string& out, std::string_view sequence, char32_t c, Form form)
{
    if (const std::string_view named = named_escape(c); !named.empty())
        out += named;
    else if (form == Form::Text && (c < 0x20 || (c >= 0x7F && c <= 0x9F)))
        out += fmt::format("\\u{{{:02x}}}", static_cast<std::uint32_t>(c));
    else if (form == Form::Bytes && (c < 0x20 || c == 0x7F))
        out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
    else
        out += sequence;
}

std::string quoted(std::string_view text, Form form)
{
    std::string out = "\"";
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t start = at;
        // Decoding moves `at` forward, and the bytes it passed are the sequence to copy or escape.
        // The result is tested for presence, not value, so a zero character still counts as
        // decoded.
        const std::optional<char32_t> c = kdbxmill::utf8_decode(text, at);
        const std::string_view sequence = text.substr(start, at - start);
        if (c)
            append_character(out, sequence, *c, form);
        else if (form == Form::Text)
            out += replacement_character;
        else
            for (const char byte : sequence)
                out += fmt::format("\\x{:02x}", static_cast<unsigned char>(byte));
    }
    out += '"';
    return out;
}

}  // namespace

std::string quoted_text(std::string_view text)
{
    return quoted(text, Form::Text);
}

std::string quoted_bytes(std::string_view bytes)
{
    return quoted(bytes, Form::Bytes);
}

}  // namespace tarnwick::text
