#include "generate/word_list.hpp"

#include <algorithm>

namespace tarnwick::generate {

namespace {

// Written by the build from the installed word list (see core/cmake/eff_word_list.cmake).
constexpr std::string_view words[] = {
#include "generate/eff_words.inc"
};

constexpr bool is_word(std::string_view word)
{
    return word.size() >= 3 && word.size() <= 9 && word.front() != '-' && word.back() != '-' &&
           std::ranges::all_of(word, [](char c) { return (c >= 'a' && c <= 'z') || c == '-'; });
}

constexpr bool well_formed()
{
    for (std::size_t i = 0; i < std::size(words); ++i) {
        if (!is_word(words[i]) || (i > 0 && !(words[i - 1] < words[i])))
            return false;
    }
    return true;
}

constexpr std::size_t hyphenated()
{
    return static_cast<std::size_t>(std::ranges::count_if(
        words, [](std::string_view word) { return word.find('-') != std::string_view::npos; }));
}

// A list from another package or another version would change every passphrase's meaning of an
// index, so the build stops rather than compile one in.
static_assert(std::size(words) == word_list_size, "the word list does not hold 7776 words");
static_assert(well_formed(), "the word list is not strictly ascending lower-case words of 3 to 9 letters");
static_assert(words[0] == "abacus" && words[word_list_size - 1] == "zoom");
static_assert(words[1] == "abdomen" && words[2009] == "dropbox" && words[4000] == "motivate");
static_assert(hyphenated() == 4, "the word list should hold four hyphenated words");

}  // namespace

std::span<const std::string_view, word_list_size> word_list()
{
    return words;
}

}  // namespace tarnwick::generate
