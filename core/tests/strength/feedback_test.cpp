// The feedback texts, and which of them a weak password gets.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "strength/strength.hpp"

namespace tarnwick::strength {
namespace {

// The sentences are written out in full, so a change of wording has to be made here as well. The
// lists are kept by hand: a newly added enumerator is not noticed until it gets a row.
TEST(FeedbackTexts, EveryWarningAndSuggestion)
{
    const std::vector<std::pair<Warning, std::string_view>> warnings = {
        {Warning::StraightRow, "Straight rows of keys are easy to guess."},
        {Warning::ShortKeyboardPattern, "Short keyboard patterns are easy to guess."},
        {Warning::RepeatedCharacter, "Repeats like \"aaa\" are easy to guess."},
        {Warning::RepeatedPattern, "Repeats like \"abcabcabc\" are only slightly harder to guess than \"abc\"."},
        {Warning::TopTenPassword, "This is a top-10 common password."},
        {Warning::TopHundredPassword, "This is a top-100 common password."},
        {Warning::VeryCommonPassword, "This is a very common password."},
        {Warning::SimilarToCommonPassword, "This is similar to a commonly used password."},
        {Warning::Sequence, "Sequences like abc or 6543 are easy to guess."},
        {Warning::RecentYear, "Recent years are easy to guess."},
        {Warning::WordByItself, "A word by itself is easy to guess."},
        {Warning::Date, "Dates are often easy to guess."},
        {Warning::NameByItself, "Names and surnames by themselves are easy to guess."},
        {Warning::CommonName, "Common names and surnames are easy to guess."},
    };
    for (const auto& [warning, text] : warnings)
        EXPECT_EQ(text_of(warning), text);
    const std::vector<std::pair<Suggestion, std::string_view>> suggestions = {
        {Suggestion::UseAFewWords, "Use a few words, avoid common phrases."},
        {Suggestion::NoNeedForSymbols, "No need for symbols, digits, or uppercase letters."},
        {Suggestion::AddAnotherWord, "Add another word or two. Uncommon words are better."},
        {Suggestion::CapitalizationDoesNotHelp, "Capitalization doesn't help very much."},
        {Suggestion::AllUppercase, "All-uppercase is almost as easy to guess as all-lowercase."},
        {Suggestion::ReversedWords, "Reversed words aren't much harder to guess."},
        {Suggestion::PredictableSubstitutions, "Predictable substitutions like '@' instead of 'a' don't help very much."},
        {Suggestion::LongerKeyboardPattern, "Use a longer keyboard pattern with more turns."},
        {Suggestion::AvoidRepeats, "Avoid repeated words and characters."},
        {Suggestion::AvoidSequences, "Avoid sequences."},
        {Suggestion::AvoidRecentYears, "Avoid recent years."},
        {Suggestion::AvoidYearsAssociatedWithYou, "Avoid years that are associated with you."},
        {Suggestion::AvoidDatesAssociatedWithYou, "Avoid dates and years that are associated with you."},
    };
    for (const auto& [suggestion, text] : suggestions)
        EXPECT_EQ(text_of(suggestion), text);
}

// One weak password and the whole feedback expected for it. The score is compared exactly, so a
// change in the guess counts or in the word lists can show up here even when the texts stay the
// same.
struct Case {
    std::string password;
    int score;
    // Empty means that feedback is given but names no particular pattern, which is different from
    // having no feedback.
    std::optional<Warning> warning;
    std::vector<Suggestion> suggestions;  // after "Add another word or two..."
};

TEST(Feedback, WeakPasswordsGetTheirPatternsFeedback)
{
    using enum Warning;
    using S = Suggestion;
    // Neighbouring rows vary one word to show what changes. "Password" and "PASSWORD" keep the
    // top-10 warning and gain a suggestion about capitals, whereas "p4ssw0rd" and "drowssap" drop
    // to the warning about similarity. "dR0wssap" is reversed, substituted and capitalised, yet
    // gets the suggestion about reversal alone. For names the warning stays: "sm1th" is still a
    // name by itself.
    const std::vector<Case> cases = {
        {"password", 0, TopTenPassword, {}},
        {"letmein", 0, TopHundredPassword, {}},
        {"mustang1", 0, VeryCommonPassword, {}},
        {"p4ssw0rd", 0, SimilarToCommonPassword, {S::PredictableSubstitutions}},
        {"Password", 0, TopTenPassword, {S::CapitalizationDoesNotHelp}},
        {"PASSWORD", 0, TopTenPassword, {S::AllUppercase}},
        {"drowssap", 0, SimilarToCommonPassword, {S::ReversedWords}},
        {"dR0wssap", 1, SimilarToCommonPassword, {S::ReversedWords}},
        {"government", 0, WordByItself, {}},
        {"pumpkinseed", 2, SimilarToCommonPassword, {}},
        {"smith", 0, NameByItself, {}},
        {"Williams", 0, NameByItself, {S::CapitalizationDoesNotHelp}},
        {"SMITH", 0, NameByItself, {S::AllUppercase}},
        {"sm1th", 0, NameByItself, {S::PredictableSubstitutions}},
        {"zxcvfr", 1, ShortKeyboardPattern, {S::LongerKeyboardPattern}},
        {"rtyufghj", 2, StraightRow, {S::LongerKeyboardPattern}},
        {"aaaaaaa", 0, RepeatedCharacter, {S::AvoidRepeats}},
        {"xyzxyzxyz", 0, RepeatedPattern, {S::AvoidRepeats}},
        {"fghijklm", 0, Sequence, {S::AvoidSequences}},
        {"1987", 0, RecentYear, {S::AvoidRecentYears, S::AvoidYearsAssociatedWithYou}},
        {"kx1987", 1, RecentYear, {S::AvoidRecentYears, S::AvoidYearsAssociatedWithYou}},
        {"13/5/1987", 1, Date, {S::AvoidDatesAssociatedWithYou}},
        {"kjq8z", 1, std::nullopt, {}},              // brute force only
        {"teapotgovernment", 2, std::nullopt, {}},   // a word among others, no warning
        {"\u03a9\u03bc\u03ad\u03b3\u03b1", 1, std::nullopt, {}},
    };
    for (const Case& c : cases) {
        // The reference year is passed in, so the results do not shift as years go by. "1987" lies
        // 39 years from 2026, and 39 guesses are far below the 1005 where score 1 begins. As a
        // date, "13/5/1987" comes to 39 x 365 x 4 = 56940, which is score 1.
        const Estimate e = estimate(c.password, {}, 2026);
        EXPECT_EQ(e.score, c.score) << c.password;
        // Has to stop the test when feedback is missing, because the lines below dereference it.
        ASSERT_TRUE(e.feedback) << c.password;
        EXPECT_EQ(e.feedback->warning, c.warning) << c.password;
        // The general advice comes first and the pattern's own suggestions follow. The vectors are
        // compared in order, so "1987" has to give AddAnotherWord, AvoidRecentYears,
        // AvoidYearsAssociatedWithYou in just this sequence.
        std::vector<Suggestion> expected{Suggestion::AddAnotherWord};
        expected.insert(expected.end(), c.suggestions.begin(), c.suggestions.end());
        EXPECT_EQ(e.feedback->suggestions, expected) << c.password;
    }
}

TEST(Feedback, StrongPasswordsGetNone)
{
    // Feedback ends at score 3; the weak passwords above reach 2 at most. "Tr0ub4dor&3" contains
    // predictable substitutions and "zxcvfrewqasd" is a walk over the keyboard, but once the score
    // is high enough such patterns are no longer mentioned.
    for (const char* password : {"correct horse battery staple", "zxcvfrewqasd", "Tr0ub4dor&3"}) {
        const Estimate e = estimate(password, {}, 2026);
        EXPECT_GE(e.score, 3) << password;
        EXPECT_FALSE(e.feedback) << password;
    }
}

TEST(Feedback, EmptyPasswordGetsTheOpeningAdvice)
{
    // An empty password has no match to comment on, so it gets two general suggestions, without a
    // warning and without the advice to add another word that the weak passwords above start with.
    const Estimate e = estimate("", {}, 2026);
    ASSERT_TRUE(e.feedback);
    EXPECT_FALSE(e.feedback->warning);
    EXPECT_EQ(e.feedback->suggestions, (std::vector{Suggestion::UseAFewWords, Suggestion::NoNeedForSymbols}));
}

}  // namespace
}  // namespace tarnwick::strength
