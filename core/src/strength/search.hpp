#pragma once
// The search for the cheapest reading of the password: the sequence of non-overlapping matches,
// with brute-forced stretches between them, that minimises
//   l! * (product of the matches' guesses) + 10000^(l - 1)   for a sequence of l parts,
// found by dynamic programming over the password's prefixes.

#include <vector>

#include "strength/match.hpp"

namespace tarnwick::strength {

struct MatchSequence {
    double guesses = 1;
    std::vector<Match> sequence;
};

MatchSequence most_guessable_match_sequence(TextView password, std::vector<Match> matches, int reference_year,
                                            bool exclude_additive = false);

}  // namespace tarnwick::strength
