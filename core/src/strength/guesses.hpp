#pragma once
// How many guesses each kind of match takes an attacker who knows the patterns.

#include "strength/match.hpp"

namespace tarnwick::strength {

// Fills in match.guesses (and its base-10 logarithm) once and answers it. A match shorter than the
// password takes at least 10 guesses (one character) or 50 (more), so that the search does not
// split a password into many cheap pieces.
double estimate_guesses(Match& match, TextView password, int reference_year);

double binomial(double n, double k);
double uppercase_variations(TextView token);
double l33t_variations(const Match& match, TextView token);
double spatial_guesses(const Match& match);
double log10_of(double value);

}  // namespace tarnwick::strength
