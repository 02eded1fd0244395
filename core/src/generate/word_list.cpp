#include "generate/word_list.hpp"

namespace tarnwick::generate {

namespace {

// Written by the build from the installed word list (see core/cmake/eff_word_list.cmake).
constexpr std::string_view words[] = {
#include "generate/eff_words.inc"
};

// A list from another package or another version would change what every index means, so the
// build stops rather than compile one in. (The build step that writes the list checks the shape
// and order of every word.)
static_assert(std::size(words) == word_list_size, "the word list does not hold 7776 words");
static_assert(words[0] == "abacus" && words[1] == "abdomen" && words[word_list_size - 1] == "zoom");
static_assert(words[2009] == "dropbox" && words[4000] == "motivate" && words[6000] == "skirmish");

}  // namespace

std::span<const std::string_view, word_list_size> word_list()
{
    return words;
}

}  // namespace tarnwick::generate
