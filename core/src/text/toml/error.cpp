/*
 * Builds the faults met in reading TOML and their printed form. A fault with a place has its byte
 * span turned at once into line, column and caret data copied out of the source, so it does not
 * depend on the text it was found in. Printing then only joins those parts under a gutter.
 */
#include "text/toml/error.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "util/utf8.hpp"

namespace tarnwick::toml {
namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

// The line holding `offset`, and the offset it starts at.
std::pair<std::size_t, std::size_t> line_of(std::string_view source, std::size_t offset)
{
    std::size_t line = 1, start = 0;
    for (std::size_t at = 0; at < offset; ++at) {
        if (source[at] == '\n') {
            ++line;
            start = at + 1;
        }
    }
    return {line, start};
}

// The offset is clamped to the source size, so a span at the very end of the text still gets a
// line.
Location locate(std::string_view source, Span span)
{
    const std::size_t offset = std::min(span.begin, source.size());
    const auto [line, start] = line_of(source, offset);
    std::size_t end = source.find('\n', start);
    if (end == std::string_view::npos)
        end = source.size();
    if (end > start && source[end - 1] == '\r')
        --end;

    Location location;
    location.line = line;
    std::size_t carets = 0;
    const std::size_t span_end = std::max(span.end, offset + 1);
    for (std::size_t at = start; at < end;) {
        const kdbxmill::Utf8Step step = kdbxmill::utf8_step(source, at);
        const unsigned char lead = static_cast<unsigned char>(source[at]);
        const bool visible = step.valid && (lead >= 0x20 || lead == '\t') && lead != 0x7f;
        if (visible)
            location.text.append(source.substr(at, step.length));
        else
            location.text.append(replacement);
        // Column and carets count decoded characters, not bytes: in `lock_after_secs = -1` with
        // the span on `-1`, eighteen characters before it give column 19 and the two inside it
        // give width 2.
        if (at < offset) {
            ++location.column;
            location.indent += lead == '\t' ? '\t' : ' ';
        } else if (at < span_end) {
            ++carets;
        }
        at += step.length;
    }
    // No character is counted when the span starts at the line's end, yet one caret is still drawn
    // there.
    location.width = std::max<std::size_t>(carets, 1);
    return location;
}

}  // namespace

Error Error::at(std::string_view source, Span span, std::string reason)
{
    return Error(std::move(reason), locate(source, span));
}

std::string Error::message() const
{
    if (!location_)
        return reason_;
    const Location& at = *location_;
    const std::string number = fmt::format("{}", at.line);
    const std::string gutter(number.size(), ' ');
    return fmt::format("TOML parse error at line {}, column {}\n{} |\n{} | {}\n{} | {}{}\n{}", at.line,
                       at.column, gutter, number, at.text, gutter, at.indent,
                       std::string(at.width, '^'), reason_);
}

}  // namespace tarnwick::toml
