/*
 * Turns a password into a number of guesses, a score and feedback. estimate decodes the text,
 * matches it against the built-in words and a trie of the caller's own words, and lets the search
 * pick the cheapest sequence of matches, from which score and feedback both follow.
 * password_strength wraps this for a single user word and keeps only what is shown, and to_json
 * writes that out.
 */
#include "strength/strength.hpp"

#include <cmath>
#include <limits>

#include "strength/guesses.hpp"
#include "strength/matching.hpp"
#include "strength/search.hpp"
#include "text/unicode/lowercase.hpp"

namespace tarnwick::strength {
namespace {

WordTrie user_word_trie(std::span<const std::string_view> user_words)
{
    // Ranks follow the caller's order from 1, so an earlier word gets the lower rank.
    std::vector<WordTrie::Word> words;
    std::uint32_t rank = 0;
    for (const std::string_view word : user_words) {
        const std::string lowered = unicode::to_lower(word);
        // A code point takes at least one byte, so the byte count as limit cuts nothing off.
        const Text text = decode(lowered, lowered.size());
        words.push_back({std::u32string(text.begin(), text.end()), {Dictionary::UserInputs, ++rank}});
    }
    return WordTrie(std::move(words));
}

}  // namespace

int score_of(double guesses)
{
    // Shifts each threshold up a little: 1004 guesses still score 0, while 1005 score 1.
    constexpr double delta = 5;
    if (guesses < 1e3 + delta)
        return 0;
    if (guesses < 1e6 + delta)
        return 1;
    if (guesses < 1e8 + delta)
        return 2;
    if (guesses < 1e10 + delta)
        return 3;
    return 4;
}

Estimate estimate(std::string_view password, std::span<const std::string_view> user_words, int reference_year)
{
    const Text text = decode(password, max_password_characters);
    // Settled before the search, which would report 1 guess for an empty text instead of 0.
    if (text.empty()) {
        return Estimate{0, -std::numeric_limits<double>::infinity(), 0, feedback_for(0, {}, {})};
    }
    const WordTrie user_inputs = user_word_trie(user_words);
    const MatchContext context{builtin_words(), user_inputs, reference_year};
    const MatchSequence result =
        most_guessable_match_sequence(view(text), omnimatch(view(text), context), reference_year);
    Estimate estimate;
    estimate.guesses = result.guesses;
    estimate.guesses_log10 = log10_of(result.guesses);
    estimate.score = score_of(result.guesses);
    estimate.feedback = feedback_for(estimate.score, result.sequence, view(text));
    return estimate;
}

int reference_year(const system::Clock& clock) { return static_cast<int>(clock.now().civil().year); }

Strength password_strength(kdbxmill::SecretText password, std::string_view name, int reference_year)
{
    const std::string_view words[] = {name};
    const Estimate rated = estimate(password.view(), words, reference_year);
    // The rating is finished, so the password is given up here; nothing below may read it.
    password = kdbxmill::SecretText();
    Strength strength;
    strength.score = rated.score;
    // Leaves the field unset for an empty password, whose logarithm is minus infinity, a value
    // JSON cannot express.
    if (std::isfinite(rated.guesses_log10))
        strength.guesses_log10 = rated.guesses_log10;
    if (rated.feedback) {
        strength.warning = rated.feedback->warning;
        strength.suggestions = rated.feedback->suggestions;
    }
    return strength;
}

nlohmann::ordered_json to_json(const Strength& strength)
{
    nlohmann::ordered_json json;
    json["score"] = strength.score;
    json["guesses_log10"] = strength.guesses_log10 ? nlohmann::ordered_json(*strength.guesses_log10) : nullptr;
    json["warning"] = strength.warning ? nlohmann::ordered_json(text_of(*strength.warning)) : nullptr;
    // Created before the loop so that a strength without suggestions still gets an empty array
    // under this key.
    json["suggestions"] = nlohmann::ordered_json::array();
    for (const Suggestion suggestion : strength.suggestions)
        json["suggestions"].push_back(text_of(suggestion));
    return json;
}

}  // namespace tarnwick::strength
