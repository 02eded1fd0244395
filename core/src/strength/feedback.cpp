/*
 * Turns a finished estimate into advice for the user. feedback_for picks the longest match of the
 * sequence, match_feedback chooses a warning and suggestions by its pattern, and dictionary
 * matches go on to dictionary_feedback, which also looks at how the token is written. The result
 * holds enum values, which text_of turns into sentences through the two constant tables. The
 * matches must have been through estimate_guesses first, because one of the warnings depends on
 * guesses_log10.
 */
#include "strength/feedback.hpp"

#include <array>
#include <utility>

#include "strength/guesses.hpp"

namespace tarnwick::strength {
namespace {

// Holds one sentence for each Warning. A new enumerator needs an entry here and a larger array
// size, or text_of answers an empty view for it.
constexpr std::array<std::pair<Warning, std::string_view>, 14> warning_texts = {{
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
}};

constexpr std::array<std::pair<Suggestion, std::string_view>, 13> suggestion_texts = {{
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
}};

template <class Key, std::size_t N>
std::string_view look_up(const std::array<std::pair<Key, std::string_view>, N>& table, Key key)
{
    for (const auto& [k, text] : table)
        if (k == key)
            return text;
    return {};
}

std::optional<Warning> dictionary_warning(const Match& match, bool sole_match)
{
    switch (match.dictionary) {
    case Dictionary::Passwords:
        // A lone word in its plain spelling is graded by rank alone: 10 is still top ten, 11 to
        // 100 top hundred, 101 and up very common.
        if (sole_match && !match.l33t && !match.reversed) {
            if (match.rank <= 10)
                return Warning::TopTenPassword;
            return match.rank <= 100 ? Warning::TopHundredPassword : Warning::VeryCommonPassword;
        }
        // Reached by words that are only part of the password and by reversed or l33t ones. The
        // limit of 4 means about 10,000 guesses: a lone lowercase word of rank 3 written backwards
        // takes 3 * 2 = 6 and gets the warning. An unestimated match would pass as well, since
        // guesses_log10 starts at 0.
        if (match.guesses_log10 <= 4)
            return Warning::SimilarToCommonPassword;
        return std::nullopt;
    case Dictionary::EnglishWikipedia:
        // The explicit optional gives both branches a common type; a bare Warning and std::nullopt
        // have none.
        return sole_match ? std::optional(Warning::WordByItself) : std::nullopt;
    case Dictionary::Surnames:
    case Dictionary::MaleNames:
    case Dictionary::FemaleNames:
        return sole_match ? Warning::NameByItself : Warning::CommonName;
    default:
        return std::nullopt;
    }
}

Feedback dictionary_feedback(const Match& match, bool sole_match, TextView token)
{
    Feedback feedback{dictionary_warning(match, sole_match), {}};
    const bool has_upper = std::any_of(token.begin(), token.end(), is_ascii_upper);
    const bool has_lower = std::any_of(token.begin(), token.end(), is_ascii_lower);
    // True for "Password" but not for "PassWord" or the single letter "A", which falls through to
    // the all-uppercase test below.
    const bool start_upper = token.size() > 1 && is_ascii_upper(token.front()) &&
                             std::none_of(token.begin() + 1, token.end(), is_ascii_upper);
    // At most one remark about case is given. The comparison with the lowercased token catches
    // capitals outside ASCII, which has_upper misses; a token of digits that lowercase() leaves
    // unchanged gets no remark.
    if (start_upper)
        feedback.suggestions.push_back(Suggestion::CapitalizationDoesNotHelp);
    else if (!has_lower && (has_upper || view(lowercase(token)) != token))
        feedback.suggestions.push_back(Suggestion::AllUppercase);
    if (match.reversed && token.size() >= 4)
        feedback.suggestions.push_back(Suggestion::ReversedWords);
    if (match.l33t)
        feedback.suggestions.push_back(Suggestion::PredictableSubstitutions);
    return feedback;
}

std::optional<Feedback> match_feedback(const Match& match, bool sole_match, TextView password)
{
    switch (match.pattern) {
    case Pattern::Dictionary:
        return dictionary_feedback(match, sole_match, match.token(password));
    case Pattern::Spatial:
        return Feedback{match.turns == 1 ? Warning::StraightRow : Warning::ShortKeyboardPattern,
                        {Suggestion::LongerKeyboardPattern}};
    case Pattern::Repeat:
        // "aaa" repeats a piece of length 1, "abcabc" one of length 3.
        return Feedback{match.base_length == 1 ? Warning::RepeatedCharacter : Warning::RepeatedPattern,
                        {Suggestion::AvoidRepeats}};
    case Pattern::Sequence:
        return Feedback{Warning::Sequence, {Suggestion::AvoidSequences}};
    case Pattern::RecentYear:
        return Feedback{Warning::RecentYear,
                        {Suggestion::AvoidRecentYears, Suggestion::AvoidYearsAssociatedWithYou}};
    case Pattern::Date:
        return Feedback{Warning::Date, {Suggestion::AvoidDatesAssociatedWithYou}};
    // Having no advice of its own is not the same as needing none: feedback_for replaces this with
    // an empty Feedback and still suggests another word.
    case Pattern::Bruteforce:
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

std::string_view text_of(Warning warning) { return look_up(warning_texts, warning); }
std::string_view text_of(Suggestion suggestion) { return look_up(suggestion_texts, suggestion); }

std::optional<Feedback> feedback_for(int score, const std::vector<Match>& sequence, TextView password)
{
    // Tested before the score, so an empty sequence gets the general advice whatever its score,
    // and front() below has an element to refer to.
    if (sequence.empty())
        return Feedback{std::nullopt, {Suggestion::UseAFewWords, Suggestion::NoNeedForSymbols}};
    if (score > 2)
        return std::nullopt;
    // The first of the longest matches speaks for the password.
    const Match* longest = &sequence.front();
    // The strict comparison keeps the earlier match on a tie: with lengths 4, 6 and 6 the second
    // one is chosen.
    for (const Match& match : sequence)
        if (match.length() > longest->length())
            longest = &match;
    // The password must be the text the matches were found in, since the token is cut out of it by
    // the match's own positions.
    Feedback feedback = match_feedback(*longest, sequence.size() == 1, password).value_or(Feedback{});
    // Goes in front of the pattern's own suggestions, so "Password" as a lone dictionary word
    // yields AddAnotherWord, then CapitalizationDoesNotHelp.
    feedback.suggestions.insert(feedback.suggestions.begin(), Suggestion::AddAnotherWord);
    return feedback;
}

}  // namespace tarnwick::strength
