#pragma once
// One pattern found in the password, the unit of the estimate: the guesses of the whole password
// are those of the cheapest sequence of matches (and brute-forced stretches) that covers it.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "strength/builtin_data.hpp"
#include "strength/text.hpp"
#include "strength/word_trie.hpp"

namespace tarnwick::strength {

enum class Pattern : std::uint8_t { Dictionary, Spatial, Repeat, Sequence, RecentYear, Date, Bruteforce };

// A look-alike character and the letter it stands for ('4' for 'a').
struct Substitution {
    char32_t subbed;
    char32_t letter;
    friend bool operator==(const Substitution&, const Substitution&) = default;
};

struct Match {
    Pattern pattern = Pattern::Bruteforce;
    // The token is password[i..j], both ends included.
    std::size_t i = 0;
    std::size_t j = 0;

    // Dictionary
    Dictionary dictionary = Dictionary::Passwords;
    std::uint32_t rank = 0;
    bool reversed = false;
    bool l33t = false;
    std::vector<Substitution> substitutions;  // those the token holds

    // Spatial
    Keyboard keyboard = Keyboard::Qwerty;
    int turns = 0;
    int shifted_count = 0;

    // Repeat: the shortest repeated piece and its own estimate
    std::size_t base_length = 0;
    double base_guesses = 0;

    // Sequence
    bool ascending = true;

    // RecentYear and Date
    int year = 0;
    bool has_separator = false;

    // The estimate, filled in once by estimate_guesses
    double guesses = -1;
    double guesses_log10 = 0;

    std::size_t length() const { return j - i + 1; }
    TextView token(TextView password) const { return password.substr(i, length()); }
};

// What every matcher needs besides the password.
struct MatchContext {
    const WordTrie& builtin;
    const WordTrie& user_inputs;
    int reference_year;
};

}  // namespace tarnwick::strength
