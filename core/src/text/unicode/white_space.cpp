#include "text/unicode/white_space.hpp"

#include <cstddef>
#include <cstdint>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace tarnwick::unicode {
namespace {

struct Character {
    std::size_t length;  // a broken sequence's bytes count as one character
    bool white_space;
};

Character character_at(std::string_view text, std::size_t at)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int64_t>(text.size());
    std::int64_t next = static_cast<std::int64_t>(at);
    UChar32 c = 0;
    U8_NEXT(bytes, next, length, c);
    return {static_cast<std::size_t>(next) - at, c >= 0 && u_isUWhiteSpace(c)};
}

}  // namespace

std::vector<std::string_view> split_at_white_space(std::string_view text)
{
    std::vector<std::string_view> words;
    std::size_t word_start = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        const Character c = character_at(text, at);
        if (c.white_space && at > word_start)
            words.push_back(text.substr(word_start, at - word_start));
        at += c.length;
        if (c.white_space)
            word_start = at;
    }
    if (at > word_start)
        words.push_back(text.substr(word_start, at - word_start));
    return words;
}

}  // namespace tarnwick::unicode
