// The guess counts of single matches and the score thresholds.

#include <gtest/gtest.h>

#include <cmath>

#include "strength/guesses.hpp"
#include "strength/strength.hpp"
#include "strength_text.hpp"

namespace tarnwick::strength {
namespace {

using testing::strength_text;

TEST(Guesses, Binomial)
{
    const std::vector<std::tuple<double, double, double>> cases = {
        {5, 2, 10}, {0, 0, 1}, {3, 5, 0}, {10, 5, 252}, {7, 0, 1}, {7, 7, 1},
    };
    for (const auto& [n, k, expected] : cases)
        EXPECT_EQ(binomial(n, k), expected) << n << " choose " << k;
}

TEST(Guesses, UppercaseVariations)
{
    const std::vector<std::pair<std::u32string, double>> cases = {
        {U"", 1},     {U"a", 1},        {U"A", 2},         {U"Ab", 2},          {U"aB", 2},
        {U"AB", 2},   {U"aBcD", 10},    {U"ABCd", 4},      {U"PassWord", 36},   {U"123", 1},
        {U"\u00c9COLE", 2},  // all upper case: non-ASCII capitals count as not lower case
    };
    for (const auto& [token, expected] : cases) {
        const Text text = strength_text(token);
        EXPECT_EQ(uppercase_variations(view(text)), expected) << std::string(token.begin(), token.end());
    }
}

TEST(Guesses, L33tVariations)
{
    struct Case {
        std::u32string token;
        std::vector<Substitution> substitutions;
        double expected;
    };
    const std::vector<Case> cases = {
        {U"p4ssword", {{U'4', U'a'}}, 2},              // every "a" written as "4"
        {U"4a4a", {{U'4', U'a'}}, 10},                 // 4C1 + 4C2
        {U"44", {{U'4', U'a'}}, 2},
        {U"a4a4a4", {{U'4', U'a'}}, 41},               // 6C1 + 6C2 + 6C3
        {U"3l1t3", {{U'3', U'e'}, {U'1', U'i'}}, 4},
    };
    for (const Case& c : cases) {
        Match match;
        match.pattern = Pattern::Dictionary;
        match.l33t = true;
        match.substitutions = c.substitutions;
        const Text token = strength_text(c.token);
        EXPECT_EQ(l33t_variations(match, view(token)), c.expected);
    }
    Match plain;
    EXPECT_EQ(l33t_variations(plain, U"p4ss"), 1);
}

TEST(Guesses, EachPatternsEstimate)
{
    struct Case {
        std::u32string password;
        Match match;
        double expected;
    };
    const auto match = [](Pattern pattern, std::size_t i, std::size_t j) {
        Match m;
        m.pattern = pattern;
        m.i = i;
        m.j = j;
        return m;
    };
    std::vector<Case> cases;
    // Dictionary: rank x case x look-alikes x reversal.
    Match word = match(Pattern::Dictionary, 0, 7);
    word.rank = 2;
    cases.push_back({U"Password", word, 4});
    word.reversed = true;
    cases.push_back({U"drowssap", word, 4});
    // Brute force: 10^length, at least 11 for one character and 51 for more.
    cases.push_back({U"kjq8z", match(Pattern::Bruteforce, 0, 4), 100000});
    cases.push_back({U"k", match(Pattern::Bruteforce, 0, 0), 11});
    cases.push_back({U"kj", match(Pattern::Bruteforce, 0, 1), 100});
    // Sequences: 4 from an obvious start, 10 from another digit, 26 otherwise; twice going down.
    cases.push_back({U"abcdef", match(Pattern::Sequence, 0, 5), 24});
    Match down = match(Pattern::Sequence, 0, 3);
    down.ascending = false;
    cases.push_back({U"9753", down, 32});
    cases.push_back({U"3456", match(Pattern::Sequence, 0, 3), 40});
    cases.push_back({U"fghijklm", match(Pattern::Sequence, 0, 7), 208});
    // Repeats: the piece's guesses times the copies.
    Match repeat = match(Pattern::Repeat, 0, 8);
    repeat.base_length = 3;
    repeat.base_guesses = 13;
    cases.push_back({U"abcabcabc", repeat, 39});
    // Years and dates: distance from the reference year (at least 20); a date has 365 days a
    // year and 4 separators.
    Match year = match(Pattern::RecentYear, 0, 3);
    year.year = 1987;
    cases.push_back({U"1987", year, 39});
    year.year = 2019;
    cases.push_back({U"2019", year, 20});
    Match date = match(Pattern::Date, 0, 8);
    date.year = 1987;
    date.has_separator = true;
    cases.push_back({U"13/5/1987", date, 39 * 365 * 4});
    // A match shorter than the password: at least 50 guesses.
    Match in_longer = match(Pattern::Dictionary, 0, 2);
    in_longer.rank = 3;
    cases.push_back({U"thexyz", in_longer, 50});
    for (Case& c : cases) {
        const Text password = strength_text(c.password);
        EXPECT_EQ(estimate_guesses(c.match, view(password), 2026), c.expected) << std::string(c.password.begin(), c.password.end());
        EXPECT_DOUBLE_EQ(c.match.guesses_log10, std::log10(c.expected));
    }
}

TEST(Guesses, KeyboardPatterns)
{
    Match walk;
    walk.pattern = Pattern::Spatial;
    walk.i = 0;
    walk.j = 5;
    walk.keyboard = Keyboard::Qwerty;
    walk.turns = 2;
    // Starting keys x neighbours^turns summed over lengths 2 to 6 with one or two turns: 94 keys,
    // an average of 432 / 94 neighbours on the qwerty board.
    const double d = 432.0 / 94;
    double expected = 0;
    for (int length = 2; length <= 6; ++length)
        for (int turns = 1; turns <= std::min(2, length - 1); ++turns)
            expected += binomial(length - 1, turns - 1) * 94 * std::pow(d, turns);
    EXPECT_NEAR(spatial_guesses(walk), expected, expected * 1e-12);
    walk.shifted_count = 2;  // 6C1 + 6C2 ways to shift two of six keys
    EXPECT_NEAR(spatial_guesses(walk), expected * 21, expected * 21e-12);
    walk.shifted_count = 6;  // all shifted: twice
    EXPECT_NEAR(spatial_guesses(walk), expected * 2, expected * 2e-12);
}

TEST(Score, Thresholds)
{
    const std::vector<std::pair<double, int>> cases = {
        {0, 0},           {1004, 0},          {1005, 1},          {1000004, 1},       {1000005, 2},
        {100000004, 2},   {100000005, 3},     {10000000004, 3},   {10000000005, 4},   {1e30, 4},
    };
    for (const auto& [guesses, score] : cases)
        EXPECT_EQ(score_of(guesses), score) << guesses;
}

}  // namespace
}  // namespace tarnwick::strength
