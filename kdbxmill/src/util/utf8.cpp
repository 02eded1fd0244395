/*
 * Measures, decodes, encodes, repairs and trims UTF-8. The functions that read text all rest on
 * utf8_step, which measures the sequence at one offset and gives a length of at least 1, so loops
 * that advance by it end. repair walks a text that way and hands out pieces, which utf8_lossy and
 * utf8_lossy_secret gather into their own kinds of buffer. Trimming decodes forwards from the
 * start and tries short lengths backwards from the end, with is_white_space deciding in both
 * directions.
 */
#include "util/utf8.hpp"

namespace kdbxmill {

namespace {

constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

// Hands the text to `put` piece by piece, U+FFFD standing for each broken part.
template <class Put>
void repair(std::string_view text, Put put)
{
    // Start of the well-formed bytes not yet handed out. They go out as one piece when a broken
    // part or the end is reached: the bytes 61 62 FF 63 give "ab", U+FFFD and "c".
    std::size_t run = 0;
    for (std::size_t at = 0; at < text.size();) {
        const Utf8Step step = utf8_step(text, at);
        if (!step.valid) {
            put(text.substr(run, at - run));
            put(replacement_character);
            // Needs `at` still on the broken part, so it comes before the advance below.
            run = at + step.length;
        }
        at += step.length;
    }
    put(text.substr(run));
}

// The length of the White_Space character that ends the text, or 0 when the text does not end
// with one (a broken sequence included).
std::size_t white_space_at_end(std::string_view text)
{
    // Every White_Space character takes at most three bytes; a lead byte is never a continuation
    // byte, so at most one of the lengths starts a sequence that ends exactly at the end.
    for (std::size_t length = 1; length <= 3 && length <= text.size(); ++length) {
        // For U+3000 (E3 80 80) lengths 1 and 2 land on a continuation byte and fail, and length 3
        // matches.
        std::size_t at = text.size() - length;
        const Utf8Step step = utf8_step(text, at);
        if (step.valid && step.length == length)
            return is_white_space(*utf8_decode(text, at)) ? length : 0;
    }
    return 0;
}

}  // namespace

// `at` must be below text.size(), since the lead byte is read without a check.
Utf8Step utf8_step(std::string_view text, std::size_t at)
{
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80)
        return {};
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xbf;  // allowed range of the second byte
    // C0 and C1 could only begin overlong forms, so they end in the last branch along with lone
    // continuation bytes and F5 to FF.
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        low = lead == 0xe0 ? 0xa0 : 0x80;   // no overlong forms
        high = lead == 0xed ? 0x9f : 0xbf;  // no surrogates
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        low = lead == 0xf0 ? 0x90 : 0x80;
        high = lead == 0xf4 ? 0x8f : 0xbf;  // nothing above U+10FFFF
    } else {
        return {1, false, false};
    }
    // On failure `i` counts the bytes that fitted. The byte that did not fit stays out of the
    // broken part and is read next as a lead: E2 82 41 gives length 2, then 41 is a plain "A".
    for (std::size_t i = 1; i < length; ++i) {
        if (at + i >= text.size())
            return {i, false, true};
        const auto byte = static_cast<unsigned char>(text[at + i]);
        if (i == 1 ? (byte < low || byte > high) : (byte & 0xc0) != 0x80)
            return {i, false, false};
    }
    return {length, true, false};
}

std::optional<char32_t> utf8_decode(std::string_view text, std::size_t& at)
{
    const Utf8Step step = utf8_step(text, at);
    const std::size_t start = at;
    // Moved before the validity check, so a caller can go on after a broken part too.
    at += step.length;
    if (!step.valid)
        return std::nullopt;
    const auto lead = static_cast<unsigned char>(text[start]);
    if (step.length == 1)
        return lead;
    // The shift leaves the payload bits of the lead: 0x1f, 0x0f or 0x07 for lengths 2, 3 and 4. E2
    // 82 AC gives 0x2, then 0x82, then 0x20AC.
    char32_t point = lead & (0x7f >> step.length);
    for (std::size_t i = 1; i < step.length; ++i)
        point = point << 6 | (static_cast<unsigned char>(text[start + i]) & 0x3f);
    return point;
}

void utf8_append(std::string& out, char32_t code_point)
{
    if (code_point < 0x80) {
        out += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        out += static_cast<char>(0xc0 | (code_point >> 6));
        out += static_cast<char>(0x80 | (code_point & 0x3f));
    } else if (code_point < 0x10000) {
        out += static_cast<char>(0xe0 | (code_point >> 12));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (code_point & 0x3f));
    } else {
        out += static_cast<char>(0xf0 | (code_point >> 18));
        out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (code_point & 0x3f));
    }
}

bool is_valid_utf8(std::string_view text)
{
    for (std::size_t at = 0; at < text.size();) {
        const Utf8Step step = utf8_step(text, at);
        if (!step.valid)
            return false;
        at += step.length;
    }
    return true;
}

std::string utf8_lossy(std::span<const std::uint8_t> bytes)
{
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::string out;
    out.reserve(text.size());
    repair(text, [&](std::string_view piece) { out.append(piece); });
    return out;
}

SecretBytes utf8_lossy_secret(std::string_view text)
{
    // The worst case is a text where each byte is a broken part of its own and becomes three
    // bytes, so the result cannot outgrow this capacity.
    SecretBytes out = SecretBytes::with_capacity(text.size() * replacement_character.size());
    repair(text, [&](std::string_view piece) { out.extend(piece); });
    return out;
}

bool is_white_space(char32_t c)
{
    return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f ||
           c == 0x205f || c == 0x3000;
}

std::string_view trim_white_space(std::string_view text)
{
    std::size_t start = 0;
    while (start < text.size()) {
        // A scratch offset: utf8_decode moves it even past a character that must stay, so `start`
        // follows only once white space is confirmed.
        std::size_t next = start;
        const auto point = utf8_decode(text, next);
        if (!point || !is_white_space(*point))
            break;
        start = next;
    }
    return trim_white_space_end(text.substr(start));
}

std::string_view trim_white_space_end(std::string_view text)
{
    while (const std::size_t length = white_space_at_end(text))
        text.remove_suffix(length);
    return text;
}

}  // namespace kdbxmill
