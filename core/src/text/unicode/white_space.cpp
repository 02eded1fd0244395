/*
 * Cuts a text into words in one pass, as views into it: white space ends the current word and
 * moves word_start past itself.
 */
#include "text/unicode/white_space.hpp"

#include <cstddef>

#include "util/utf8.hpp"

namespace tarnwick::unicode {

std::vector<std::string_view> split_at_white_space(std::string_view text)
{
    std::vector<std::string_view> words;
    std::size_t word_start = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t start = at;
        // A broken sequence's bytes count as one character, and no white space.
        const auto c = kdbxmill::utf8_decode(text, at);
        const bool white_space = c && kdbxmill::is_white_space(*c);
        // In "a  b" the second space starts at word_start, so no empty word is pushed.
        if (white_space && start > word_start)
            words.push_back(text.substr(word_start, start - word_start));
        if (white_space)
            word_start = at;
    }
    // The last word has no white space after it to push it.
    if (at > word_start)
        words.push_back(text.substr(word_start, at - word_start));
    return words;
}

}  // namespace tarnwick::unicode
