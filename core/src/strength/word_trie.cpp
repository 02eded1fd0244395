/*
 * Builds the trie as flat arrays: nodes_ and labels_ run in parallel by node number, and each node
 * points at a range of children and a range of entries_. The constructor sorts and deduplicates
 * the words, then lays the nodes out breadth first; child relies on that layout for its binary
 * search. builtin_words feeds the ranked lists through the same constructor.
 */
#include "strength/word_trie.hpp"

#include <algorithm>
#include <deque>
#include <string_view>

namespace tarnwick::strength {

WordTrie::WordTrie(std::vector<Word> words)
{
    // An empty word would end at the root and give it entries.
    std::erase_if(words, [](const Word& word) { return word.text.empty(); });
    // Sorting puts words with a common prefix side by side, as the layout below needs; stability
    // keeps repeated listings in their given order.
    std::stable_sort(words.begin(), words.end(), [](const Word& a, const Word& b) {
        return a.text != b.text ? a.text < b.text : a.entry.dictionary < b.entry.dictionary;
    });
    // Of the listings of one word in one dictionary, the last stands.
    std::vector<Word> unique;
    for (auto& word : words) {
        if (!unique.empty() && unique.back().text == word.text &&
            unique.back().entry.dictionary == word.entry.dictionary)
            unique.back() = std::move(word);
        else
            unique.push_back(std::move(word));
    }

    // Breadth first, so that the children of a node lie side by side, in character order.
    struct Pending {
        // The words in [begin, end) share their first `depth` characters, which spell the path to
        // this node.
        std::uint32_t node;
        std::size_t begin, end, depth;
    };
    nodes_.push_back({});
    // The root's label is a filler that keeps the arrays parallel; no child range includes it.
    labels_.push_back(0);
    std::deque<Pending> pending{{0, 0, unique.size(), 0}};
    while (!pending.empty()) {
        auto [node, begin, end, depth] = pending.front();
        pending.pop_front();
        nodes_[node].first_entry = static_cast<std::uint32_t>(entries_.size());
        // A word sorts before its own extensions, so those ending at this node lead the range.
        while (begin < end && unique[begin].text.size() == depth)
            entries_.push_back(unique[begin++].entry);
        nodes_[node].entry_count = static_cast<std::uint32_t>(entries_.size()) - nodes_[node].first_entry;
        // All children are appended before another node is taken up, so they are contiguous. For
        // "a", "ab", "b" the root is 0, "a" 1, "b" 2 and "ab" 3.
        nodes_[node].first_child = static_cast<std::uint32_t>(nodes_.size());
        while (begin < end) {
            const char32_t label = unique[begin].text[depth];
            std::size_t stop = begin;
            while (stop < end && unique[stop].text[depth] == label)
                ++stop;
            pending.push_back({static_cast<std::uint32_t>(nodes_.size()), begin, stop, depth + 1});
            nodes_.push_back({});
            labels_.push_back(label);
            begin = stop;
        }
        nodes_[node].child_count = static_cast<std::uint32_t>(nodes_.size()) - nodes_[node].first_child;
    }
}

std::uint32_t WordTrie::child(std::uint32_t node, char32_t c) const
{
    const Node& at = nodes_[node];
    const auto first = labels_.begin() + at.first_child;
    const auto last = first + at.child_count;
    const auto found = std::lower_bound(first, last, c);
    // The end test must come first, as `last` may be the end of labels_.
    if (found == last || *found != c)
        return no_node;
    return static_cast<std::uint32_t>(found - labels_.begin());
}

const WordTrie& builtin_words()
{
    static const WordTrie trie = [] {
        std::vector<WordTrie::Word> words;
        for (const RankedList& list : ranked_lists) {
            std::string_view rest = list.words;
            std::uint32_t rank = 0;
            while (!rest.empty()) {
                // The last word has no comma after it; the clamp makes it run to the end of the
                // list.
                const std::size_t comma = std::min(rest.find(','), rest.size());
                // An empty item still uses up a rank, though the constructor then drops it.
                words.push_back({std::u32string(rest.begin(), rest.begin() + comma), {list.dictionary, ++rank}});
                rest.remove_prefix(std::min(comma + 1, rest.size()));
            }
        }
        return WordTrie(std::move(words));
    }();
    return trie;
}

}  // namespace tarnwick::strength
