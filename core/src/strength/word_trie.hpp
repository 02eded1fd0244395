#pragma once
// The ranked dictionaries as one trie over code points: from a start in the password, one walk
// finds every word of every dictionary that begins there.

#include <cstdint>
#include <string>
#include <vector>

#include "strength/builtin_data.hpp"
#include "strength/text.hpp"

namespace tarnwick::strength {

struct DictionaryEntry {
    Dictionary dictionary;
    std::uint32_t rank;
};

class WordTrie {
public:
    struct Word {
        std::u32string text;
        DictionaryEntry entry;
    };

    WordTrie() = default;
    // A word listed twice in one dictionary keeps the rank of its last listing.
    explicit WordTrie(std::vector<Word> words);

    // Calls found(length, entries) for each non-empty word that `text` starts with, shortest first;
    // a word's entries are in the order of their dictionaries.
    template <class Found>
    void each_prefix(TextView text, Found&& found) const
    {
        if (nodes_.empty())
            return;
        std::uint32_t node = 0;
        for (std::size_t length = 1; length <= text.size(); ++length) {
            node = child(node, text[length - 1]);
            if (node == no_node)
                return;
            const Node& at = nodes_[node];
            if (at.entry_count > 0)
                found(length, std::span<const DictionaryEntry>(entries_.data() + at.first_entry, at.entry_count));
        }
    }

    // Node by node, for walks that branch: the root, a node's child by character (no_node when
    // there is none) and the entries of the word that ends at a node.
    static constexpr std::uint32_t no_node = UINT32_MAX;
    std::uint32_t root() const { return nodes_.empty() ? no_node : 0; }
    std::uint32_t child(std::uint32_t node, char32_t c) const;
    std::span<const DictionaryEntry> entries(std::uint32_t node) const
    {
        return {entries_.data() + nodes_[node].first_entry, nodes_[node].entry_count};
    }

private:

    struct Node {
        std::uint32_t first_child = 0;
        std::uint32_t child_count = 0;
        std::uint32_t first_entry = 0;
        std::uint32_t entry_count = 0;
    };

    std::vector<Node> nodes_;
    std::vector<char32_t> labels_;  // the character leading into each node
    std::vector<DictionaryEntry> entries_;
};

// The six built-in lists, built once on first use.
const WordTrie& builtin_words();

}  // namespace tarnwick::strength
