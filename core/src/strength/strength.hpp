#pragma once
// The password-strength estimate: how many guesses an attacker who tries common passwords, words,
// names, keyboard patterns, repeats, sequences, years and dates first would need, the score that
// follows from it (0 to 4) and feedback for weak passwords. It works as zxcvbn 4.4.2 does, on the
// same lists and keyboard graphs, over at most the first 100 characters of the password.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "strength/feedback.hpp"
#include "system/clock.hpp"
#include "util/secret.hpp"

namespace tarnwick::strength {

constexpr std::size_t max_password_characters = 100;

struct Estimate {
    double guesses = 0;         // 0 for the empty password
    double guesses_log10 = 0;   // minus infinity for the empty password
    int score = 0;
    std::optional<Feedback> feedback;
};

// The score of a number of guesses: below 10^3 + 5 is 0, below 10^6 + 5 is 1, below 10^8 + 5 is 2,
// below 10^10 + 5 is 3, else 4.
int score_of(double guesses);

// `password` is UTF-8 (only its first 100 characters count); `user_words` are words that make a
// password weaker when it holds them (a name that goes with it), compared without regard to
// case. Dates and years count as guessable by their distance from `reference_year`.
Estimate estimate(std::string_view password, std::span<const std::string_view> user_words, int reference_year);

// The current year in UTC, the reference year of an estimate made now.
int reference_year(const system::Clock& clock);

// The estimate as the user sees it.
struct Strength {
    int score = 0;
    std::optional<double> guesses_log10;  // none when the logarithm is not finite
    std::optional<Warning> warning;
    std::vector<Suggestion> suggestions;
};

// Rates the password with `name` as its one user word. The password is taken over and wiped.
Strength password_strength(kdbxmill::SecretText password, std::string_view name, int reference_year);

// {"score", "guesses_log10" (null when there is none), "warning" (or null), "suggestions"}.
nlohmann::ordered_json to_json(const Strength& strength);

}  // namespace tarnwick::strength
