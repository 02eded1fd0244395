/*
 * Puts a number of guesses on a single match. estimate_guesses chooses a formula by pattern,
 * raises the result to a minimum and stores it with its logarithm in the match, so later calls
 * just read it back. Dictionary words start from their rank and are multiplied by the ways of
 * writing them, while keyboard patterns are counted from the size and connectedness of the key
 * graph. Values are doubles throughout, because the counts soon outgrow integers.
 */
#include "strength/guesses.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace tarnwick::strength {
namespace {

constexpr double bruteforce_cardinality = 10;
constexpr double min_submatch_guesses_single_char = 10;
constexpr double min_submatch_guesses_multi_char = 50;
// Years close to the reference year count as this far away: with reference 2024, 2020 gives 20 and
// 1980 gives 44.
constexpr int min_year_space = 20;

struct GraphShape {
    double starting_positions;
    double average_degree;
};

GraphShape shape_of(Keyboard keyboard)
{
    // The keyboard must have an entry in keyboard_graphs, as the search result is dereferenced
    // directly.
    const auto& graph = *std::find_if(keyboard_graphs.begin(), keyboard_graphs.end(),
                                      [keyboard](const KeyboardGraph& g) { return g.keyboard == keyboard; });
    double neighbours = 0;
    // Slots whose first character is '\0' have no key there and add nothing. Two keys with 3 and 5
    // filled slots would average (3 + 5) / 2 = 4.
    for (const GraphKey& key : graph.keys)
        for (std::size_t slot = 0; slot < key.slot_count; ++slot)
            neighbours += key.neighbours[slot][0] != '\0';
    const auto keys = static_cast<double>(graph.keys.size());
    return {keys, neighbours / keys};
}

// Keyboards are counted as the full qwerty board, keypads as the plain keypad.
const GraphShape& keyboard_shape()
{
    // Computed on the first call and kept until the program ends, which is why a reference can be
    // returned.
    static const GraphShape shape = shape_of(Keyboard::Qwerty);
    return shape;
}
const GraphShape& keypad_shape()
{
    static const GraphShape shape = shape_of(Keyboard::Keypad);
    return shape;
}

double bruteforce_guesses(const Match& match)
{
    double guesses = std::pow(bruteforce_cardinality, static_cast<double>(match.length()));
    // Ten to the power of 309 no longer fits a double. The largest finite value takes its place,
    // so the logarithm stays finite.
    if (std::isinf(guesses))
        guesses = std::numeric_limits<double>::max();
    // One more than a real match of the same length may take, so that any match wins over it.
    const double min_guesses =
        match.length() == 1 ? min_submatch_guesses_single_char + 1 : min_submatch_guesses_multi_char + 1;
    // The minimum matters only for one character, where 10 becomes 11; two characters already give
    // 100, above 51.
    return std::max(guesses, min_guesses);
}

double dictionary_guesses(const Match& match, TextView token)
{
    return match.rank * uppercase_variations(token) * l33t_variations(match, token) * (match.reversed ? 2 : 1);
}

double repeat_guesses(const Match& match)
{
    // The division is on whole numbers and counts the repeats: "abcabcabc" has 9 / 3 = 3, so three
    // times the guesses of "abc". The base_length must be set, since its default of 0 cannot
    // divide.
    return match.base_guesses * static_cast<double>(match.length() / match.base_length);
}

double sequence_guesses(const Match& match, TextView token)
{
    const char32_t first = token[0];
    double base;
    if (first == U'a' || first == U'A' || first == U'z' || first == U'Z' || first == U'0' || first == U'1' ||
        first == U'9')
        base = 4;  // the obvious starting points
    else if (is_ascii_digit(first))
        base = 10;
    else
        base = 26;
    if (!match.ascending)
        base *= 2;
    // "abc" gives 4 * 3 = 12. "6543" starts at an ordinary digit and runs down, so it gives 10 * 2
    // * 4 = 80.
    return base * static_cast<double>(token.size());
}

double year_space(int year, int reference_year)
{
    return std::max(std::abs(year - reference_year), min_year_space);
}

double date_guesses(const Match& match, int reference_year)
{
    // The days of the years near the reference year, times the few separators people use.
    double guesses = year_space(match.year, reference_year) * 365;
    if (match.has_separator)
        guesses *= 4;
    // With reference 2024, a date in 2000 takes 24 * 365 = 8760 guesses, or 35040 with separators.
    return guesses;
}

}  // namespace

double binomial(double n, double k)
{
    if (k > n)
        return 0;
    if (k == 0)
        return 1;
    double r = 1;
    // After step d, r is the number of ways to choose d from the original n. Multiplying before
    // dividing keeps it whole while doubles are exact: for 5 and 2 it goes 5 / 1 = 5, then 5 * 4 /
    // 2 = 10.
    for (double d = 1; d <= k; ++d) {
        r *= n;
        r /= d;
        n -= 1;
    }
    return r;
}

double uppercase_variations(TextView token)
{
    const auto upper = static_cast<double>(std::count_if(token.begin(), token.end(), is_ascii_upper));
    const auto lower = static_cast<double>(std::count_if(token.begin(), token.end(), is_ascii_lower));
    if (upper == 0)
        return 1;
    // Capitalised, upper case at the end only, or all upper case: common enough to count as
    // doubling the guesses.
    const bool start_upper =
        token.size() > 1 && is_ascii_upper(token.front()) && std::none_of(token.begin() + 1, token.end(), is_ascii_upper);
    const bool end_upper =
        token.size() > 1 && is_ascii_upper(token.back()) && std::none_of(token.begin(), token.end() - 1, is_ascii_upper);
    if (start_upper || end_upper || lower == 0)
        return 2;
    // Counts the ways to pick up to the rarer case's number of letters; other characters are
    // ignored. "PAssw" has 2 upper and 3 lower, so 5 + 10 = 15.
    double variations = 0;
    for (double k = 1; k <= std::min(upper, lower); ++k)
        variations += binomial(upper + lower, k);
    return variations;
}

double l33t_variations(const Match& match, TextView token)
{
    if (!match.l33t)
        return 1;
    // Lowercasing lets 'A' and 'a' both count as the unsubstituted letter.
    const Text lower = lowercase(token);
    double variations = 1;
    for (const Substitution& s : match.substitutions) {
        const auto subbed = static_cast<double>(std::count(lower.begin(), lower.end(), s.subbed));
        const auto unsubbed = static_cast<double>(std::count(lower.begin(), lower.end(), s.letter));
        if (subbed == 0 || unsubbed == 0) {
            // All of that letter written one way: the other way doubles the guesses.
            variations *= 2;
            continue;
        }
        double possibilities = 0;
        for (double k = 1; k <= std::min(unsubbed, subbed); ++k)
            possibilities += binomial(unsubbed + subbed, k);
        // Each substitution is an independent choice, so the counts multiply. Two '4' beside one
        // 'a' give 3 ways, from choosing 1 of 3 places.
        variations *= possibilities;
    }
    return variations;
}

double spatial_guesses(const Match& match)
{
    const GraphShape& shape =
        match.keyboard == Keyboard::Qwerty || match.keyboard == Keyboard::Dvorak ? keyboard_shape() : keypad_shape();
    const auto length = static_cast<double>(match.length());
    const auto turns = static_cast<double>(match.turns);
    // The patterns of this length or less with this many turns or less.
    double guesses = 0;
    for (double i = 2; i <= length; ++i) {
        // A pattern of i keys has room for at most i - 1 turns. For length 3 and one turn, lengths
        // 2 and 3 each add starting_positions * average_degree.
        const double possible_turns = std::min(turns, i - 1);
        for (double j = 1; j <= possible_turns; ++j)
            guesses += binomial(i - 1, j - 1) * shape.starting_positions * std::pow(shape.average_degree, j);
    }
    // Shifted keys are treated like capitals in a word: all shifted doubles the count, and 2
    // shifted of 5 multiply it by 5 + 10 = 15.
    if (match.shifted_count > 0) {
        const auto shifted = static_cast<double>(match.shifted_count);
        const double unshifted = length - shifted;
        if (unshifted == 0) {
            guesses *= 2;
        } else {
            double variations = 0;
            for (double k = 1; k <= std::min(shifted, unshifted); ++k)
                variations += binomial(shifted + unshifted, k);
            guesses *= variations;
        }
    }
    return guesses;
}

// This quotient can differ from std::log10 in the last digit (1000 gives slightly under 3), which
// can matter where the result is compared with a limit. The value must be positive;
// estimate_guesses passes at least 1.
double log10_of(double value) { return std::log(value) / std::log(10.0); }

double estimate_guesses(Match& match, TextView password, int reference_year)
{
    // A negative value marks a match not yet estimated. Once set, the result stays, even if a
    // later call passes another reference year.
    if (match.guesses >= 0)
        return match.guesses;
    double min_guesses = 1;
    if (match.length() < password.size())
        min_guesses = match.length() == 1 ? min_submatch_guesses_single_char : min_submatch_guesses_multi_char;
    const TextView token = match.token(password);
    double guesses = 0;
    switch (match.pattern) {
    case Pattern::Bruteforce: guesses = bruteforce_guesses(match); break;
    case Pattern::Dictionary: guesses = dictionary_guesses(match, token); break;
    case Pattern::Spatial: guesses = spatial_guesses(match); break;
    case Pattern::Repeat: guesses = repeat_guesses(match); break;
    case Pattern::Sequence: guesses = sequence_guesses(match, token); break;
    case Pattern::RecentYear: guesses = year_space(match.year, reference_year); break;
    case Pattern::Date: guesses = date_guesses(match, reference_year); break;
    }
    // "abc" inside a longer password rises from 12 to 50, but keeps 12 when it is the whole
    // password.
    match.guesses = std::max(guesses, min_guesses);
    match.guesses_log10 = log10_of(match.guesses);
    return match.guesses;
}

}  // namespace tarnwick::strength
