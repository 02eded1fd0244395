// The pattern matchers one by one, each on a table of passwords with every match it must report.

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "strength/matching.hpp"
#include "strength/search.hpp"
#include "strength_text.hpp"

namespace tarnwick::strength {
namespace {

using testing::strength_text;

// The trie is a function-local static: it is built on the first call and lives until the program
// ends, so the reference handed out, which context() uses as its default argument, stays valid in
// every test.
const WordTrie& no_user_words()
{
    static const WordTrie trie;
    return trie;
}

// The reference year is fixed at 2026 rather than read from the clock, so rows whose result
// depends on the nearest year give the same answer whenever the tests run.
MatchContext context(const WordTrie& user = no_user_words()) { return {builtin_words(), user, 2026}; }

using Span = std::pair<std::size_t, std::size_t>;

// ---- dictionary words ----

struct WordCase {
    std::u32string password;
    // Each tuple is first position, last position, list and rank. Both positions are inclusive:
    // {0, 7} covers the eight characters of "password".
    std::vector<std::tuple<std::size_t, std::size_t, Dictionary, std::uint32_t>> matches;  // 4 letters or more
};

// Drops the one- to three-letter words that turn up inside almost any text, so the tables stay
// readable. What remains keeps the matcher's order, and since the vectors are compared element by
// element, the tables check that order as well.
std::vector<std::tuple<std::size_t, std::size_t, Dictionary, std::uint32_t>> long_words(const std::vector<Match>& found)
{
    std::vector<std::tuple<std::size_t, std::size_t, Dictionary, std::uint32_t>> words;
    for (const Match& m : found)
        if (m.length() >= 4)
            words.emplace_back(m.i, m.j, m.dictionary, m.rank);
    return words;
}

TEST(DictionaryMatch, FindsEveryListedWordInAnyCase)
{
    // Words that overlap or lie inside one another are all expected: "password" also yields "pass"
    // (0 to 3), "assword" (1 to 7), "sword" (3 to 7) and "word" (4 to 7). Rows must be sorted by
    // first and then last position. An empty row means no word of four letters or more; shorter
    // ones may still be found.
    const std::vector<WordCase> cases = {
        {U"password",
         {{0, 3, Dictionary::Passwords, 61}, {0, 4, Dictionary::Passwords, 24105}, {0, 5, Dictionary::Passwords, 19202},
          {0, 6, Dictionary::Passwords, 1005}, {0, 7, Dictionary::Passwords, 2}, {1, 7, Dictionary::Passwords, 3054},
          {3, 7, Dictionary::Passwords, 2295}, {4, 7, Dictionary::UsTvAndFilm, 308}}},
        {U"Monkey",
         {{0, 3, Dictionary::Surnames, 1958}, {0, 4, Dictionary::Passwords, 2807}, {0, 5, Dictionary::Passwords, 15}}},
        {U"zzqxjv", {}},
    };
    for (const auto& c : cases) {
        const Text password = strength_text(c.password);
        const auto found = dictionary_match(view(password), context());
        EXPECT_EQ(long_words(found), c.matches);
        // This runs over the unfiltered result, so the short words that long_words() drops must be
        // unmarked too.
        for (const Match& m : found)
            EXPECT_FALSE(m.reversed || m.l33t);
    }
}

TEST(DictionaryMatch, UserWordsRankInTheirOrder)
{
    // The rank of a user word is the number stored with it in the trie, not its place in the
    // password: "jane" comes first in the text and still has rank 2. The words are stored in lower
    // case while the password has capitals, so the match has to ignore case.
    const WordTrie user({{U"tarnwick", {Dictionary::UserInputs, 1}}, {U"jane", {Dictionary::UserInputs, 2}}});
    const Text password = strength_text(U"JaneTarnwick");
    const auto found = long_words(dictionary_match(view(password), context(user)));
    // The test looks for the two expected entries instead of comparing the whole result, because
    // the built-in lists are searched as well and may add words of their own.
    EXPECT_NE(std::find(found.begin(), found.end(), std::tuple{std::size_t{0}, std::size_t{3}, Dictionary::UserInputs, 2u}),
              found.end());
    EXPECT_NE(std::find(found.begin(), found.end(), std::tuple{std::size_t{4}, std::size_t{11}, Dictionary::UserInputs, 1u}),
              found.end());
}

TEST(ReverseDictionaryMatch, MapsPositionsBack)
{
    // A word found at i to j of the reversed text lies at n-1-j to n-1-i of the password. With n =
    // 8, "pass" at 0 to 3 of "password" becomes 4 to 7 of "drowssap", and "word" at 4 to 7 becomes
    // 0 to 3. The rows are in order of the mapped positions, so "word" now leads and "pass" comes
    // last.
    const std::vector<WordCase> cases = {
        {U"drowssap",
         {{0, 3, Dictionary::UsTvAndFilm, 308}, {0, 4, Dictionary::Passwords, 2295}, {0, 6, Dictionary::Passwords, 3054},
          {0, 7, Dictionary::Passwords, 2}, {1, 7, Dictionary::Passwords, 1005}, {2, 7, Dictionary::Passwords, 19202},
          {3, 7, Dictionary::Passwords, 24105}, {4, 7, Dictionary::Passwords, 61}}},
        {U"ecila", {{0, 4, Dictionary::FemaleNames, 51}}},
    };
    for (const auto& c : cases) {
        const Text password = strength_text(c.password);
        const auto found = reverse_dictionary_match(view(password), context());
        EXPECT_EQ(long_words(found), c.matches);
        for (const Match& m : found)
            EXPECT_TRUE(m.reversed);
    }
}

// ---- look-alikes ----

struct L33tCase {
    std::u32string password;
    // First position, last position, rank, and the substitutions as pairs of look-alike and
    // letter. The list a word comes from is not compared here.
    std::vector<std::tuple<std::size_t, std::size_t, std::uint32_t, std::vector<Substitution>>> matches;
};

TEST(L33tMatch, ReportsOnlyWordsThatNeedALookAlike)
{
    // A match names just the substitutions inside its own span: "@dm1n" as "admin" needs both, but
    // "in" at 3 to 4 lists "1" alone. A look-alike that occurs twice is listed once, as in
    // "he11o", which gives "hell" and "hello". "plain" gives nothing because it holds no
    // look-alike, however many words it contains.
    const std::vector<L33tCase> cases = {
        {U"@dm1n", {{0, 4, 715, {{U'@', U'a'}, {U'1', U'i'}}}, {3, 4, 4, {{U'1', U'i'}}}}},
        {U"he11o", {{0, 3, 178, {{U'1', U'l'}}}, {0, 4, 83, {{U'1', U'l'}}}}},
        {U"4", {}},     // one character is never a l33t word
        {U"l1ll", {}},  // "1" as "i" or "l" makes no word
        {U"plain", {}},
    };
    for (const auto& c : cases) {
        const Text password = strength_text(c.password);
        std::vector<std::tuple<std::size_t, std::size_t, std::uint32_t, std::vector<Substitution>>> found;
        for (const Match& m : l33t_match(view(password), context())) {
            EXPECT_TRUE(m.l33t);
            found.emplace_back(m.i, m.j, m.rank, m.substitutions);
        }
        EXPECT_EQ(found, c.matches) << std::string(c.password.begin(), c.password.end());
    }
}

TEST(L33tMatch, PasswordWithTwoLookAlikes)
{
    const Text password = strength_text(U"p4ssw0rd");
    const auto found = l33t_match(view(password), context());
    const auto whole = std::find_if(found.begin(), found.end(), [](const Match& m) { return m.i == 0 && m.j == 7; });
    // ASSERT rather than EXPECT: it ends the test before the lines below would dereference the end
    // iterator.
    ASSERT_NE(whole, found.end());
    EXPECT_EQ(whole->dictionary, Dictionary::Passwords);
    EXPECT_EQ(whole->rank, 2u);
    EXPECT_EQ(whole->substitutions, (std::vector<Substitution>{{U'4', U'a'}, {U'0', U'o'}}));
    // The count takes in the shorter words inside the password as well as the whole one, so a lost
    // or doubled match shows up here even when the full word is still right.
    EXPECT_EQ(found.size(), 11u);
}

TEST(L33tMatch, ReadingsOfSharedLookAlikes)
{
    // "1" can stand for "i" or "l", "|" too, "7" for "l" or "t": each reading uses a look-alike
    // for one letter only.
    const Text password = strength_text(U"1|7");
    // The table goes from letter to look-alikes and holds just the characters that occur in the
    // password. "1" and "|" are listed under both "i" and "l", and "7" under both "l" and "t"; the
    // readings have to settle these conflicts.
    const auto table = relevant_substitutions(view(password));
    ASSERT_EQ(table.size(), 3u);
    EXPECT_EQ(table[0], (std::pair<char32_t, std::vector<char32_t>>{U'i', {U'1', U'|'}}));
    EXPECT_EQ(table[1], (std::pair<char32_t, std::vector<char32_t>>{U'l', {U'1', U'|', U'7'}}));
    EXPECT_EQ(table[2], (std::pair<char32_t, std::vector<char32_t>>{U't', {U'7'}}));
    const auto readings = enumerate_substitutions(table);
    // Compares each pair of substitutions within a reading once. Two entries with the same
    // look-alike would ask for one character to be turned into two letters at the same time.
    for (const auto& reading : readings)
        for (std::size_t a = 0; a < reading.size(); ++a)
            for (std::size_t b = a + 1; b < reading.size(); ++b)
                EXPECT_NE(reading[a].subbed, reading[b].subbed);
    // In the first reading "1" is "i" and "7" is "t"; "|" has no entry, so a reading need not use
    // every look-alike of the password.
    EXPECT_EQ(readings.front(), (Reading{{U'1', U'i'}, {U'7', U't'}}));
    // An empty table gives one empty reading rather than no reading, so a loop over the readings
    // still runs once, with the text unchanged.
    EXPECT_EQ(enumerate_substitutions({}), std::vector<Reading>{Reading{}});
}

// ---- keyboard patterns ----

struct SpatialCase {
    std::u32string password;
    std::vector<std::tuple<std::size_t, std::size_t, Keyboard, int, int>> matches;  // i, j, graph, turns, shifted
};

TEST(SpatialMatch, FindsRunsOfNeighbouringKeys)
{
    // The first direction already counts as a turn, so a straight run has 1. "1qaz2wsx" splits
    // after "z", which has no "2" beside it. A run that exists on several keyboards is reported
    // once for each, with equal spans in a fixed keyboard order. In "7894561230" the keypads go on
    // from 3 to 0 with a second turn (6 to 9, turns 2), while on Qwerty and Dvorak the run stops
    // at 8.
    const std::vector<SpatialCase> cases = {
        {U"qwerty", {{0, 5, Keyboard::Qwerty, 1, 0}}},
        {U"qwERty", {{0, 5, Keyboard::Qwerty, 1, 2}}},
        {U"1qaz2wsx", {{0, 3, Keyboard::Qwerty, 1, 0}, {4, 7, Keyboard::Qwerty, 1, 0}}},
        {U"!QAZ@WSX", {{0, 3, Keyboard::Qwerty, 1, 4}, {4, 7, Keyboard::Qwerty, 1, 4}}},
        {U"aoeuidhtns", {{0, 9, Keyboard::Dvorak, 1, 0}}},
        {U"hjkl;", {{0, 4, Keyboard::Qwerty, 1, 0}}},
        {U"741852963",
         {{0, 2, Keyboard::Keypad, 1, 0}, {0, 2, Keyboard::MacKeypad, 1, 0}, {3, 5, Keyboard::Keypad, 1, 0},
          {3, 5, Keyboard::MacKeypad, 1, 0}, {6, 8, Keyboard::Keypad, 1, 0}, {6, 8, Keyboard::MacKeypad, 1, 0}}},
        {U"7894561230",
         {{0, 2, Keyboard::Qwerty, 1, 0}, {0, 2, Keyboard::Dvorak, 1, 0}, {0, 2, Keyboard::Keypad, 1, 0},
          {0, 2, Keyboard::MacKeypad, 1, 0}, {3, 5, Keyboard::Qwerty, 1, 0}, {3, 5, Keyboard::Dvorak, 1, 0},
          {3, 5, Keyboard::Keypad, 1, 0}, {3, 5, Keyboard::MacKeypad, 1, 0}, {6, 8, Keyboard::Qwerty, 1, 0},
          {6, 8, Keyboard::Dvorak, 1, 0}, {6, 9, Keyboard::Keypad, 2, 0}, {6, 9, Keyboard::MacKeypad, 2, 0}}},
        {U"qa", {}},    // two keys are no pattern
        {U"q\u00e9w", {}},
    };
    for (const auto& c : cases) {
        const Text password = strength_text(c.password);
        std::vector<std::tuple<std::size_t, std::size_t, Keyboard, int, int>> found;
        for (const Match& m : spatial_match(view(password)))
            found.emplace_back(m.i, m.j, m.keyboard, m.turns, m.shifted_count);
        EXPECT_EQ(found, c.matches) << std::string(c.password.begin(), c.password.end());
    }
}

// ---- repeats ----

struct RepeatCase {
    std::u32string password;
    std::vector<std::tuple<std::size_t, std::size_t, std::size_t, double>> matches;  // i, j, piece, base guesses
};

TEST(RepeatMatch, FindsTheShortestRepeatedPiece)
{
    // The piece gets an estimate of its own: "a" costs 12 (11 by brute force, + 1) and "aab" costs
    // 1001 (10 x 10 x 10 + 1), while "abc" costs just 13. Characters that do not complete a copy
    // stay outside the match: "xx1212121y" has three of "12" at 2 to 7, and the "1" at 8 is left
    // over.
    const std::vector<RepeatCase> cases = {
        {U"aaa", {{0, 2, 1, 12}}},
        {U"aaaaa", {{0, 4, 1, 12}}},                // lazy: five of "a", not two of "aa"
        {U"aabaab", {{0, 5, 3, 1001}}},             // greedy: two of "aab"
        {U"aabaabaabaab", {{0, 11, 3, 1001}}},      // greedy's "aabaab" is itself two of "aab"
        {U"abcabcabc", {{0, 8, 3, 13}}},
        {U"xx1212121y", {{0, 1, 1, 12}, {2, 7, 2, 9}}},
        {U"bbbaaab", {{0, 2, 1, 12}, {3, 5, 1, 12}}},
        {U"a\na\na\n", {}},                         // a piece never spans a line break
        {U"ab", {}},
    };
    for (const auto& c : cases) {
        const Text password = strength_text(c.password);
        std::vector<std::tuple<std::size_t, std::size_t, std::size_t, double>> found;
        for (const Match& m : repeat_match(view(password), context()))
            found.emplace_back(m.i, m.j, m.base_length, m.base_guesses);
        // The guesses are doubles compared exactly, which works because the expected values are
        // small whole numbers.
        EXPECT_EQ(found, c.matches);
    }
}

// ---- sequences ----

struct SequenceCase {
    std::u32string password;
    std::vector<std::tuple<std::size_t, std::size_t, bool>> matches;  // i, j, ascending
};

TEST(SequenceMatch, FindsEvenSteps)
{
    // Two characters make a sequence when they are one step apart, as in "ab" or "zy"; a larger
    // step needs three. So in "abcdb975zy" the pair "db", two apart, is not reported, but "975"
    // is. Steps are taken between code points: this is why Greek letters work, and why "AbCd",
    // which jumps between upper and lower case, does not.
    const std::vector<SequenceCase> cases = {
        {U"abcdef", {{0, 5, true}}},
        {U"9753", {{0, 3, false}}},
        {U"zyx", {{0, 2, false}}},
        {U"ab", {{0, 1, true}}},
        {U"abcdb975zy", {{0, 3, true}, {5, 7, false}, {8, 9, false}}},
        {U"acegi", {{0, 4, true}}},
        {U"\u03b1\u03b2\u03b3\u03b4", {{0, 3, true}}},
        {U"13579bdf", {{0, 4, true}, {5, 7, true}}},
        {U"AbCd", {}},
        {U"a", {}},
        {U"aaaa", {}},  // a step of nought is a repeat, not a sequence
        {U"agmsy", {}}, // steps of six are too long
    };
    for (const auto& c : cases) {
        const Text password = strength_text(c.password);
        std::vector<std::tuple<std::size_t, std::size_t, bool>> found;
        for (const Match& m : sequence_match(view(password)))
            found.emplace_back(m.i, m.j, m.ascending);
        EXPECT_EQ(found, c.matches);
    }
}

// ---- years and dates ----

TEST(RecentYearMatch, FindsYearsFrom1900To2019)
{
    // The range does not move with the reference year: recent_year_match() takes the text alone,
    // so 2020 is no match although the other tests count from 2026. Digits next to a year do not
    // spoil it, as "20091" shows.
    const std::vector<std::pair<std::u32string, std::vector<std::tuple<std::size_t, std::size_t, int>>>> cases = {
        {U"1999", {{0, 3, 1999}}},
        {U"x2015y", {{1, 4, 2015}}},
        {U"199920012019", {{0, 3, 1999}, {4, 7, 2001}, {8, 11, 2019}}},
        {U"20091", {{0, 3, 2009}}},
        {U"2020", {}},
        {U"1899", {}},
    };
    for (const auto& [password, expected] : cases) {
        const Text text = strength_text(password);
        std::vector<std::tuple<std::size_t, std::size_t, int>> found;
        for (const Match& m : recent_year_match(view(text)))
            found.emplace_back(m.i, m.j, m.year);
        EXPECT_EQ(found, expected);
    }
}

TEST(DateMatch, FindsDatesWithAndWithoutSeparators)
{
    // "1191" can be 1, 1, 91 (1991, 35 years from 2026) or 11, 9, 1 (2001, 25 years away), so 2001
    // wins. "13/13/13" as a whole has no month, but "13/13/1" and "3/13/13" inside it do. Both
    // stay, because neither lies within the other.
    const std::vector<std::pair<std::u32string, std::vector<std::tuple<std::size_t, std::size_t, bool, int>>>> cases = {
        {U"1/1/91", {{0, 5, true, 1991}}},
        {U"11-11-1991", {{0, 9, true, 1991}}},
        {U"19911111", {{0, 7, false, 1991}}},
        {U"2015_06_04", {{0, 9, true, 2015}}},  // its shorter dates inside are dropped
        {U"1191", {{0, 3, false, 2001}}},       // the reading with the year nearest the reference year
        {U"31.12.99", {{0, 7, true, 1999}}},
        {U"12/31/2050", {{0, 9, true, 2050}}},
        {U"1 1 91", {{0, 5, true, 1991}}},
        {U"1\u30001\u300091", {{0, 5, true, 1991}}},  // an ideographic space is white space too
        {U"13/13/13", {{0, 6, true, 2013}, {1, 7, true, 2013}}},
        {U"2001 1 1", {{0, 7, true, 2001}}},
        {U"000000", {}},
        {U"1/1-91", {}},  // the separators differ
        {U"1/1/1", {}},   // too short for a separated date
        {U"99/99/99", {}},
    };
    for (const auto& [password, expected] : cases) {
        const Text text = strength_text(password);
        std::vector<std::tuple<std::size_t, std::size_t, bool, int>> found;
        for (const Match& m : date_match(view(text), 2026))
            found.emplace_back(m.i, m.j, m.has_separator, m.year);
        EXPECT_EQ(found, expected) << std::string(password.begin(), password.end());
    }
}

TEST(DateMatch, ReadsDayMonthAndYear)
{
    struct Case {
        int first, second, third;
        std::optional<std::tuple<int, int, int>> date;  // day, month, year
    };
    // A two-digit year up to 50 belongs to the 2000s and a later one to the 1900s: 50 gives 2050,
    // 51 gives 1951. In {12, 31, 50} the 31 cannot be a month, so it becomes the day although it
    // stands second.
    const std::vector<Case> cases = {
        {1, 1, 1991, std::tuple{1, 1, 1991}},
        {1991, 11, 12, std::tuple{11, 12, 1991}},  // day first when both can be
        {31, 12, 99, std::tuple{31, 12, 1999}},
        {12, 31, 50, std::tuple{31, 12, 2050}},
        {12, 31, 51, std::tuple{31, 12, 1951}},
        {13, 13, 13, std::nullopt},      // all over 12
        {1, 0, 1, std::nullopt},         // nought in the middle
        {1, 32, 1, std::nullopt},        // a year in the middle
        {500, 1, 1, std::nullopt},       // three digits: no year
        {2051, 1, 1, std::nullopt},      // after the last year
        {0, 1, 0, std::nullopt},         // two noughts
        {2000, 13, 13, std::nullopt},    // a four-digit year with no day and month beside it
        {40, 40, 1, std::nullopt},       // two over 31
    };
    for (const Case& c : cases) {
        const auto date = map_ints_to_dmy(c.first, c.second, c.third);
        // Once this has passed, both sides have a date or neither has, so the check on `date`
        // below also covers the dereference of c.date.
        ASSERT_EQ(date.has_value(), c.date.has_value()) << c.first << " " << c.second << " " << c.third;
        if (date)
            EXPECT_EQ(std::tuple(date->day, date->month, date->year), *c.date);
    }
}

TEST(Omnimatch, OrdersAllMatchesByPosition)
{
    const Text password = strength_text(U"qwerty1999Password");
    const auto matches = omnimatch(view(password), context());
    ASSERT_FALSE(matches.empty());
    // Compares neighbours by first and then last position. Equal pairs are allowed, since
    // different patterns can match the same span: "1999" is expected both as a recent year and as
    // a date.
    for (std::size_t k = 1; k < matches.size(); ++k)
        EXPECT_LE(std::pair(matches[k - 1].i, matches[k - 1].j), std::pair(matches[k].i, matches[k].j));
    const auto has = [&](Pattern p) {
        return std::any_of(matches.begin(), matches.end(), [p](const Match& m) { return m.pattern == p; });
    };
    EXPECT_TRUE(has(Pattern::Dictionary));
    EXPECT_TRUE(has(Pattern::Spatial));
    EXPECT_TRUE(has(Pattern::RecentYear));
    EXPECT_TRUE(has(Pattern::Date));
}

}  // namespace
}  // namespace tarnwick::strength
