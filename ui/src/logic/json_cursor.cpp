#include "logic/json_cursor.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace tarnwick::ui {

namespace {

void put_utf8(std::string& s, unsigned cp)
{
    if (cp < 0x80) {
        s += static_cast<char>(cp);
    } else if (cp < 0x800) {
        s += static_cast<char>(0xC0 | (cp >> 6));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        s += static_cast<char>(0xE0 | (cp >> 12));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (cp >> 18));
        s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Where the plain run of a string's text from `at` ends: at the first quote, backslash or control
// character, or at the end. The bytes are tested eight at a time, which matters where the page's
// code is interpreted rather than compiled: the text of a list's rows is mostly such runs.
std::size_t plain_run_end(std::string_view text, std::size_t at)
{
    static_assert(std::endian::native == std::endian::little, "the first byte of a word is its lowest");
    constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
    // The high bit of each byte that is zero, or below 0x20 (the words are read little-endian).
    auto zero_byte = [](std::uint64_t x) { return (x - ones) & ~x & highs; };
    auto low_byte = [](std::uint64_t x) { return (x - ones * 0x20) & ~x & highs; };
    while (at + 8 <= text.size()) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + at, 8);
        // The lowest byte flagged is the first stop (a flag above it may be a borrow's).
        if (const std::uint64_t stops = zero_byte(word ^ (ones * '"')) | zero_byte(word ^ (ones * '\\')) | low_byte(word))
            return at + static_cast<std::size_t>(std::countr_zero(stops) / 8);
        at += 8;
    }
    while (at < text.size() && text[at] != '"' && text[at] != '\\' && static_cast<unsigned char>(text[at]) >= 0x20)
        ++at;
    return at;
}

} // namespace

char JsonCursor::peek()
{
    while (pos_ < text_.size() &&
           (text_[pos_] == ' ' || text_[pos_] == '\n' || text_[pos_] == '\r' || text_[pos_] == '\t'))
        ++pos_;
    return pos_ < text_.size() ? text_[pos_] : '\0';
}

bool JsonCursor::take(char c)
{
    if (peek() != c || pos_ >= text_.size())
        return false;
    ++pos_;
    return true;
}

bool JsonCursor::fail(std::string_view what)
{
    if (error_.empty())
        error_ = std::string(what) + " at offset " + std::to_string(pos_);
    return false;
}

bool JsonCursor::literal(std::string_view word)
{
    peek();
    if (text_.substr(pos_, word.size()) != word)
        return fail("invalid literal");
    pos_ += word.size();
    return true;
}

bool JsonCursor::number(double& out)
{
    peek();
    const std::size_t start = pos_;
    if (pos_ < text_.size() && text_[pos_] == '-')
        ++pos_;
    auto digits = [&] {
        const std::size_t from = pos_;
        while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9')
            ++pos_;
        return pos_ > from;
    };
    if (!digits())
        return fail("invalid value");
    if (pos_ < text_.size() && text_[pos_] == '.') {
        ++pos_;
        if (!digits())
            return fail("invalid number");
    }
    if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
        ++pos_;
        if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-'))
            ++pos_;
        if (!digits())
            return fail("invalid number");
    }
    std::string_view piece = text_.substr(start, pos_ - start);
    // A whole number of up to 15 digits is exact in a double: read without strtod's copy.
    const bool negative = piece[0] == '-';
    if (piece.size() - negative <= 15 && piece.find_first_of(".eE") == std::string_view::npos) {
        double n = 0;
        for (char c : piece.substr(negative))
            n = n * 10 + (c - '0');
        out = negative ? -n : n;
        return true;
    }
    out = std::strtod(std::string(piece).c_str(), nullptr);
    return true;
}

bool JsonCursor::hex4(unsigned& out)
{
    if (pos_ + 4 > text_.size())
        return fail("invalid escape");
    out = 0;
    for (int i = 0; i < 4; ++i) {
        const char c = text_[pos_++];
        out <<= 4;
        if (c >= '0' && c <= '9')
            out |= static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f')
            out |= static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            out |= static_cast<unsigned>(c - 'A' + 10);
        else
            return fail("invalid escape");
    }
    return true;
}

// The escape after a backslash; a lone surrogate becomes U+FFFD.
bool JsonCursor::escape(std::string& out)
{
    const char e = text_[pos_++];
    switch (e) {
    case '"': out += '"'; return true;
    case '\\': out += '\\'; return true;
    case '/': out += '/'; return true;
    case 'b': out += '\b'; return true;
    case 'f': out += '\f'; return true;
    case 'n': out += '\n'; return true;
    case 'r': out += '\r'; return true;
    case 't': out += '\t'; return true;
    case 'u': break;
    default: return fail("invalid escape");
    }
    unsigned cp = 0;
    if (!hex4(cp))
        return false;
    if (cp >= 0xD800 && cp < 0xDC00 && text_.substr(pos_, 2) == "\\u") {
        pos_ += 2;
        unsigned low = 0;
        if (!hex4(low))
            return false;
        cp = low >= 0xDC00 && low < 0xE000 ? 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00) : 0xFFFD;
    } else if (cp >= 0xD800 && cp < 0xE000) {
        cp = 0xFFFD;
    }
    put_utf8(out, cp);
    return true;
}

bool JsonCursor::string(std::string& out)
{
    if (!take('"'))
        return fail("expected a string");
    // Room for the whole text at once (escapes only shorten it), unless there is room already: a
    // text that grew would leave copies of what it held so far, a secret among them, in freed
    // memory.
    if (out.capacity() - out.size() < text_.size() - pos_) {
        std::size_t end = plain_run_end(text_, pos_);
        while (end < text_.size() && text_[end] != '"')
            end = plain_run_end(text_, end + (text_[end] == '\\' ? 2 : 1));
        const std::size_t most = out.size() + (std::min(end, text_.size()) - pos_);
        if (out.capacity() < most)
            out.reserve(most);
    }
    while (pos_ < text_.size()) {
        // The plain run up to the next quote, backslash or control character, in one append.
        const std::size_t run = plain_run_end(text_, pos_);
        out.append(text_.data() + pos_, run - pos_);
        pos_ = run;
        if (pos_ >= text_.size())
            break;
        const char c = text_[pos_++];
        if (c == '"')
            return true;
        if (c != '\\')
            return fail("control character in string");
        if (pos_ >= text_.size())
            break;
        if (!escape(out))
            return false;
    }
    return fail("unterminated string");
}

bool JsonCursor::string_view(std::string_view& out, std::string& scratch)
{
    if (peek() == '"') {
        const std::size_t end = plain_run_end(text_, pos_ + 1);
        if (end < text_.size() && text_[end] == '"') {
            out = text_.substr(pos_ + 1, end - pos_ - 1);
            pos_ = end + 1;
            return true;
        }
    }
    scratch.clear();
    if (!string(scratch))
        return false;
    out = scratch;
    return true;
}

bool JsonCursor::skip(int depth_left)
{
    if (depth_left < 0)
        return fail("nesting too deep");
    std::string scratch;
    double value = 0;
    switch (peek()) {
    case '\0': return fail("unexpected end of input");
    case 'n': return literal("null");
    case 't': return literal("true");
    case 'f': return literal("false");
    case '"': return string(scratch);
    case '[':
    case '{': break;
    default: return number(value);
    }
    const bool object = text_[pos_++] == '{';
    const char close = object ? '}' : ']';
    if (take(close))
        return true;
    for (;;) {
        if (object) {
            if (peek() != '"')
                return fail("expected a key");
            if (!string(scratch) || !(take(':') || fail("expected :")))
                return false;
            scratch.clear();
        }
        if (!skip(depth_left - 1))
            return false;
        if (take(','))
            continue;
        if (take(close))
            return true;
        return fail(object ? "expected , or }" : "expected , or ]");
    }
}

} // namespace tarnwick::ui
