#pragma once
// What the estimator tells the user about a weak password: at most one warning and some
// suggestions, chosen from the longest match of the cheapest reading.

#include <optional>
#include <string_view>
#include <vector>

#include "strength/match.hpp"

namespace tarnwick::strength {

enum class Warning {
    StraightRow,
    ShortKeyboardPattern,
    RepeatedCharacter,
    RepeatedPattern,
    TopTenPassword,
    TopHundredPassword,
    VeryCommonPassword,
    SimilarToCommonPassword,
    Sequence,
    RecentYear,
    WordByItself,
    Date,
    NameByItself,
    CommonName,
};

enum class Suggestion {
    UseAFewWords,
    NoNeedForSymbols,
    AddAnotherWord,
    CapitalizationDoesNotHelp,
    AllUppercase,
    ReversedWords,
    PredictableSubstitutions,
    LongerKeyboardPattern,
    AvoidRepeats,
    AvoidSequences,
    AvoidRecentYears,
    AvoidYearsAssociatedWithYou,
    AvoidDatesAssociatedWithYou,
};

std::string_view text_of(Warning warning);
std::string_view text_of(Suggestion suggestion);

struct Feedback {
    std::optional<Warning> warning;
    std::vector<Suggestion> suggestions;
};

// The feedback for a password with this score and reading; none for a score of 3 or 4.
std::optional<Feedback> feedback_for(int score, const std::vector<Match>& sequence, TextView password);

}  // namespace tarnwick::strength
