/*
 * Walks a text from either end with ICU's UTF-8 macros and cuts off the code points that have the
 * White_Space property. trim_white_space drops the front first and hands what is left to
 * trim_white_space_end; both return views, so the caller's bytes must outlive the result.
 */
#include "text/unicode/trim.hpp"

#include <cstdint>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace tarnwick::unicode {
namespace {

const std::uint8_t* bytes_of(std::string_view text)
{
    return reinterpret_cast<const std::uint8_t*>(text.data());
}

// Bytes that are not well-formed UTF-8 are no white space, so trimming stops at them.
std::size_t leading_white_space(std::string_view text)
{
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t at = 0;
    while (at < length) {
        // U8_NEXT moves its offset past the character it reads, even one that ends the loop, so
        // `at` follows only once that character proved to be white space.
        std::int32_t next = at;
        UChar32 c = 0;
        U8_NEXT(bytes_of(text), next, length, c);
        if (c < 0 || !u_isUWhiteSpace(c))
            break;
        at = next;
    }
    return static_cast<std::size_t>(at);
}

std::size_t end_without_white_space(std::string_view text)
{
    auto end = static_cast<std::int32_t>(text.size());
    while (end > 0) {
        std::int32_t before = end;
        UChar32 c = 0;
        U8_PREV(bytes_of(text), 0, before, c);
        if (c < 0 || !u_isUWhiteSpace(c))
            break;
        end = before;
    }
    return static_cast<std::size_t>(end);
}

}  // namespace

std::string_view trim_white_space(std::string_view text)
{
    return trim_white_space_end(text.substr(leading_white_space(text)));
}

std::string_view trim_white_space_end(std::string_view text)
{
    return text.substr(0, end_without_white_space(text));
}

}  // namespace tarnwick::unicode
