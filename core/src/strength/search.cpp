#include "strength/search.hpp"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <map>

#include "strength/guesses.hpp"

namespace tarnwick::strength {
namespace {

constexpr double min_guesses_before_growing_sequence = 10000;

double factorial(std::size_t n)
{
    double f = 1;
    for (std::size_t k = 2; k <= n; ++k)
        f *= static_cast<double>(k);
    return f;
}

// The best sequence of each length found so far that ends at one position: its last match, the
// product of its matches' guesses, and its overall measure.
struct Best {
    Match* last;
    double product;
    double measure;
};

class Search {
public:
    Search(TextView password, int reference_year, bool exclude_additive)
        : password_(password), reference_year_(reference_year), exclude_additive_(exclude_additive),
          bruteforce_by_length_(password.size()), best_(password.size())
    {
    }

    MatchSequence run(std::vector<Match>& matches);

private:
    void update(Match& match, std::size_t length);
    bool consider(Match& match, std::size_t length, double guesses);
    void bruteforce_update(std::size_t k);

    TextView password_;
    int reference_year_;
    bool exclude_additive_;
    std::vector<double> additive_;                      // 10000^(l - 1) by l, as needed
    std::vector<Match> bruteforce_by_length_;           // a stretch's estimate depends on its length alone
    std::vector<std::map<std::size_t, Best>> best_;  // by end position, then by sequence length
    std::deque<Match> bruteforce_;                   // stable addresses for the stretches made up
};

// Keeps a sequence of `length` parts ending with `match` when no sequence of that length or
// shorter covering the same prefix does at least as well.
void Search::update(Match& match, std::size_t length)
{
    if (consider(match, length, estimate_guesses(match, password_, reference_year_)))
        best_[match.j][length].last = &match;
}

// Whether a sequence of `length` parts ending with a match of these guesses is kept; when it is,
// its entry is filled in but for the match, which the caller sets.
bool Search::consider(Match& match, std::size_t length, double guesses)
{
    const std::size_t k = match.j;
    double product = guesses;
    if (length > 1)
        product *= best_[match.i - 1].at(length - 1).product;
    double measure = factorial(length) * product;
    if (!exclude_additive_) {
        while (additive_.size() < length)
            additive_.push_back(std::pow(min_guesses_before_growing_sequence, static_cast<double>(additive_.size())));
        measure += additive_[length - 1];
    }
    for (const auto& [competing_length, competing] : best_[k]) {
        if (competing_length > length)
            break;
        if (competing.measure <= measure)
            return false;
    }
    best_[k][length] = Best{nullptr, product, measure};
    return true;
}

// Brute-forced stretches ending at k, after the best sequences before them. A stretch is made a
// match of its own only when a sequence keeps it.
void Search::bruteforce_update(std::size_t k)
{
    const auto stretch = [&](std::size_t i, std::size_t length) {
        Match& estimated = bruteforce_by_length_[k - i];
        if (estimated.guesses < 0) {
            estimated.pattern = Pattern::Bruteforce;
            estimated.j = k - i;
            estimate_guesses(estimated, password_, reference_year_);
        }
        Match candidate = estimated;
        candidate.i = i;
        candidate.j = k;
        if (consider(candidate, length, candidate.guesses))
            best_[k][length].last = &bruteforce_.emplace_back(std::move(candidate));
    };
    stretch(0, 1);
    for (std::size_t i = 1; i <= k; ++i) {
        // Sequences are kept only at position k, so those ending at i - 1 stay as they are.
        for (const auto& [length, best] : best_[i - 1]) {
            // Two brute-forced stretches side by side are never better than one over both.
            if (best.last->pattern == Pattern::Bruteforce)
                continue;
            stretch(i, length + 1);
        }
    }
}

MatchSequence Search::run(std::vector<Match>& matches)
{
    const std::size_t n = password_.size();
    std::vector<std::vector<Match*>> by_end(n);
    for (Match& match : matches)
        by_end[match.j].push_back(&match);
    for (auto& ending : by_end)
        std::stable_sort(ending.begin(), ending.end(), [](const Match* a, const Match* b) { return a->i < b->i; });

    for (std::size_t k = 0; k < n; ++k) {
        for (Match* match : by_end[k]) {
            if (match->i > 0) {
                for (const auto& [length, best] : best_[match->i - 1])
                    update(*match, length + 1);
            } else {
                update(*match, 1);
            }
        }
        bruteforce_update(k);
    }

    MatchSequence result;
    if (n == 0)
        return result;
    // The shortest of the best sequences over the whole password.
    std::size_t length = 0;
    double measure = std::numeric_limits<double>::infinity();
    for (const auto& [candidate_length, candidate] : best_[n - 1]) {
        if (candidate.measure < measure) {
            length = candidate_length;
            measure = candidate.measure;
        }
    }
    result.guesses = measure;
    std::size_t k = n - 1;
    for (;;) {
        const Match* last = best_[k].at(length).last;
        result.sequence.push_back(*last);
        if (last->i == 0)
            break;
        k = last->i - 1;
        --length;
    }
    std::reverse(result.sequence.begin(), result.sequence.end());
    return result;
}

}  // namespace

MatchSequence most_guessable_match_sequence(TextView password, std::vector<Match> matches, int reference_year,
                                            bool exclude_additive)
{
    return Search(password, reference_year, exclude_additive).run(matches);
}

}  // namespace tarnwick::strength
