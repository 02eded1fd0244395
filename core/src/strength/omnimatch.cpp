/*
 * Runs the pattern matchers over the password and gathers their finds into one list ordered by
 * start, then by end; repeat_match calls back in here with the repeated piece, which is shorter
 * than its input, so the recursion ends.
 */
#include <algorithm>
#include <iterator>

#include "strength/matching.hpp"

namespace tarnwick::strength {

std::vector<Match> omnimatch(TextView password, const MatchContext& context)
{
    std::vector<Match> matches;
    const auto add = [&matches](std::vector<Match> found) {
        matches.insert(matches.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
    };
    add(dictionary_match(password, context));
    add(reverse_dictionary_match(password, context));
    add(l33t_match(password, context));
    add(spatial_match(password));
    add(repeat_match(password, context));
    add(sequence_match(password));
    add(recent_year_match(password));
    add(date_match(password, context.reference_year));
    // Stable, so matches over the same span keep the order of the calls above.
    std::stable_sort(matches.begin(), matches.end(),
                     [](const Match& a, const Match& b) { return a.i != b.i ? a.i < b.i : a.j < b.j; });
    return matches;
}

}  // namespace tarnwick::strength
