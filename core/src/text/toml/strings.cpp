#include "text/toml/strings.hpp"

#include <cstdint>

#include <fmt/format.h>

#include "util/hex_digit.hpp"
#include "util/utf8.hpp"

namespace tarnwick::toml {
namespace {

// \uXXXX or \UXXXXXXXX, the cursor on the u or U.
Read<void> read_unicode_escape(Cursor& c, std::string& out)
{
    const std::size_t start = c.at - 1;
    const std::size_t digits = c.peek() == 'u' ? 4 : 8;
    ++c.at;
    std::uint32_t code_point = 0;
    for (std::size_t i = 0; i < digits; ++i) {
        const int digit = kdbxmill::hex_digit_value(static_cast<char>(c.peek()));
        if (digit < 0)
            return c.fail({start, c.at + 1}, fmt::format("a \\{} escape takes {} hexadecimal digits",
                                                         digits == 4 ? 'u' : 'U', digits));
        code_point = code_point * 16 + static_cast<std::uint32_t>(digit);
        ++c.at;
    }
    if (code_point > 0x10ffff || (code_point >= 0xd800 && code_point <= 0xdfff))
        return c.fail({start, c.at}, fmt::format("U+{:04X} is not a Unicode scalar value", code_point));
    kdbxmill::utf8_append(out, code_point);
    return {};
}

// A line ending backslash: the backslash, then blanks up to a newline. Everything blank up to the
// next visible character is dropped.
bool skip_line_continuation(Cursor& c)
{
    std::size_t at = c.at;
    while (at < c.text.size() && (c.text[at] == ' ' || c.text[at] == '\t'))
        ++at;
    if (c.text.substr(at).starts_with("\n") || c.text.substr(at).starts_with("\r\n")) {
        while (at < c.text.size()) {
            const char ch = c.text[at];
            if (ch == ' ' || ch == '\t' || ch == '\n')
                ++at;
            else if (ch == '\r' && c.text.substr(at).starts_with("\r\n"))
                at += 2;
            else
                break;
        }
        c.at = at;
        return true;
    }
    return false;
}

// The escape after a backslash (the cursor past the backslash).
Read<void> read_escape(Cursor& c, std::string& out, bool multi_line)
{
    const int e = c.peek();
    switch (e) {
    case 'b': out += '\b'; break;
    case 't': out += '\t'; break;
    case 'n': out += '\n'; break;
    case 'f': out += '\f'; break;
    case 'r': out += '\r'; break;
    case '"': out += '"'; break;
    case '\\': out += '\\'; break;
    case 'u':
    case 'U': return read_unicode_escape(c, out);
    default:
        if (multi_line && skip_line_continuation(c))
            return {};
        return c.fail({c.at - 1, c.at + 1}, "invalid escape sequence");
    }
    ++c.at;
    return {};
}

// A newline inside a multi-line string, kept as a line feed whatever the file uses.
bool take_newline(Cursor& c, std::string& out)
{
    if (c.peek() == '\n') {
        ++c.at;
    } else if (c.looking_at("\r\n")) {
        c.at += 2;
    } else {
        return false;
    }
    out += '\n';
    return true;
}

// A run of quote characters inside a multi-line string: three or more end it, the ones before
// the last three (at most two) belonging to the text.
Read<bool> take_quotes(Cursor& c, char quote, std::string& out)
{
    std::size_t run = 0;
    while (c.peek(run) == quote)
        ++run;
    if (run < 3) {
        out.append(run, quote);
        c.at += run;
        return false;
    }
    if (run > 5)
        return c.fail({c.at + 5, c.at + run}, "too many quotes at the end of a multi-line string");
    out.append(run - 3, quote);
    c.at += run;
    return true;
}

Read<std::string> read_body(Cursor& c, char quote, bool multi_line, std::size_t open)
{
    const bool escapes = quote == '"';
    std::string out;
    while (true) {
        const int ch = c.peek();
        if (ch < 0 || (!multi_line && (ch == '\n' || c.looking_at("\r\n"))))
            return c.fail({open, c.at}, "unterminated string");
        if (ch == quote) {
            if (!multi_line) {
                ++c.at;
                return out;
            }
            if (TRY(take_quotes(c, quote, out)))
                return out;
            continue;
        }
        if (multi_line && take_newline(c, out))
            continue;
        if (ch == '\\' && escapes) {
            ++c.at;
            TRY(read_escape(c, out, multi_line));
            continue;
        }
        if (is_forbidden_control(ch))
            return c.fail_here(fmt::format("control character U+{:04X} is not allowed in a string", ch));
        out += static_cast<char>(ch);
        ++c.at;
    }
}

}  // namespace

Read<std::string> read_string(Cursor& c, bool multi_line_allowed)
{
    const std::size_t open = c.at;
    const char quote = static_cast<char>(c.peek());
    const std::string triple(3, quote);
    if (multi_line_allowed && c.looking_at(triple)) {
        c.at += 3;
        // A newline right after the opening quotes is not part of the text.
        if (c.peek() == '\n')
            ++c.at;
        else if (c.looking_at("\r\n"))
            c.at += 2;
        return read_body(c, quote, true, open);
    }
    ++c.at;
    return read_body(c, quote, false, open);
}

}  // namespace tarnwick::toml
