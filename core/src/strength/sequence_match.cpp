// Sequences: runs whose code points step by the same amount, up to 5 either way ("abcd", "9753",
// Greek or Cyrillic letters in order).

#include <algorithm>
#include <cstdlib>

#include "strength/matching.hpp"

namespace tarnwick::strength {
namespace {

constexpr long max_delta = 5;

void add_sequence(std::size_t i, std::size_t j, long delta, std::vector<Match>& matches)
{
    // A pair counts only when its step is exactly one: "ab" passes, "ac" (j - i = 1, delta 2) does
    // not, but "ace" does.
    if (!(j - i > 1 || std::labs(delta) == 1))
        return;
    if (std::labs(delta) == 0 || std::labs(delta) > max_delta)
        return;
    Match match;
    match.pattern = Pattern::Sequence;
    match.i = i;
    match.j = j;
    match.ascending = delta > 0;
    matches.push_back(std::move(match));
}

}  // namespace

std::vector<Match> sequence_match(TextView password)
{
    std::vector<Match> matches;
    if (password.size() < 2)
        return matches;
    std::size_t i = 0;
    std::optional<long> last_delta;
    for (std::size_t k = 1; k < password.size(); ++k) {
        const long delta = static_cast<long>(password[k]) - static_cast<long>(password[k - 1]);
        if (!last_delta)
            last_delta = delta;
        if (delta == *last_delta)
            continue;
        const std::size_t j = k - 1;
        add_sequence(i, j, *last_delta, matches);
        // The character at j ends one run and starts the next, so neighbours share it: "abcba"
        // gives 0 to 2 ascending and 2 to 4 descending.
        i = j;
        last_delta = delta;
    }
    // The final run has no change of step after it to close it. With two characters or more,
    // last_delta is set by now.
    add_sequence(i, password.size() - 1, *last_delta, matches);
    return matches;
}

}  // namespace tarnwick::strength
