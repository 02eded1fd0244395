// The estimate as the command answers it: the record, its JSON form and the edges of the estimate.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "strength/strength.hpp"
#include "support/manual_clock.hpp"

namespace tarnwick::strength {
namespace {

// Rates passwords and checks what comes out: the JSON record with its score, guesses, warning and
// suggestions, and the estimate beneath it at its edges. A password goes through password_strength
// with a name and a year, and the result is compared as dumped text or field by field. Some cases
// also call estimate directly, as the yardstick for the record. The year is a fixed argument, so
// the expectations do not move with the real clock.
std::string rated(std::string_view password, std::string_view name)
{
    return to_json(password_strength(kdbxmill::SecretText(password), name, 2026)).dump();
}

TEST(PasswordStrength, EmptyPassword)
{
    EXPECT_EQ(rated("", ""),
              R"({"score":0,"guesses_log10":null,"warning":null,)"
              R"("suggestions":["Use a few words, avoid common phrases.","No need for symbols, digits, or uppercase letters."]})");
    // Zero guesses have no finite logarithm: it is minus infinity here, which the record above
    // shows as null.
    const Estimate e = estimate("", {}, 2026);
    EXPECT_EQ(e.guesses, 0);
    EXPECT_TRUE(std::isinf(e.guesses_log10) && e.guesses_log10 < 0);
}

TEST(PasswordStrength, WeakPasswordRecord)
{
    // Three guesses give log 3 / log 10, about 0.477. The expected number is dumped by nlohmann
    // too, so both sides print the same digits; the doubled braces are fmt's escape for single
    // ones.
    EXPECT_EQ(rated("password", ""),
              fmt::format(R"({{"score":0,"guesses_log10":{},"warning":"This is a top-10 common password.",)"
                          R"("suggestions":["Add another word or two. Uncommon words are better."]}})",
                          nlohmann::json(std::log(3.0) / std::log(10.0)).dump()));
}

TEST(PasswordStrength, StrongPasswordHasNoFeedback)
{
    const auto json = to_json(password_strength(kdbxmill::SecretText("correct horse battery staple"), "", 2026));
    EXPECT_EQ(json["score"], 4);
    EXPECT_TRUE(json["warning"].is_null());
    EXPECT_EQ(json["suggestions"], nlohmann::ordered_json::array());
    // Comparing the keys as a list fixes their order as well as their names.
    std::vector<std::string> keys;
    for (const auto& [key, value] : json.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"score", "guesses_log10", "warning", "suggestions"}));
}

TEST(PasswordStrength, TheNameRatesLower)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"quixotrambulus", "Quixotrambulus"},
        {"zorbleflax", "ZORBLEFLAX"},
        {"j\u00f6rmungandrix", "J\u00d6RMUNGANDRIX"},  // compared without regard to case beyond ASCII too
    };
    for (const auto& [password, name] : cases) {
        const Strength with_name = password_strength(kdbxmill::SecretText(password), name, 2026);
        // The same password beside an unrelated name is the control: its score above 0 shows that
        // the 0 comes from the name.
        const Strength with_other = password_strength(kdbxmill::SecretText(password), "someone else", 2026);
        EXPECT_EQ(with_name.score, 0) << password;
        EXPECT_GT(with_other.score, 0) << password;
        EXPECT_LT(*with_name.guesses_log10, *with_other.guesses_log10) << password;
    }
}

TEST(PasswordStrength, EmptyNameChangesNothing)
{
    for (const char* password : {"", "password", "kx1987", "Tr0ub4dor&3", "correct horse battery staple"}) {
        const Estimate none = estimate(password, {}, 2026);
        const Strength empty_name = password_strength(kdbxmill::SecretText(password), "", 2026);
        EXPECT_EQ(empty_name.score, none.score);
        if (std::isfinite(none.guesses_log10))
            EXPECT_EQ(*empty_name.guesses_log10, none.guesses_log10);
        else
            EXPECT_FALSE(empty_name.guesses_log10);
    }
}

TEST(PasswordStrength, OnlyTheFirstHundredCharactersCount)
{
    const std::vector<std::string> firsts = {
        std::string(100, 'a'),
        [] {
            std::string s;
            // Every third character from k = 0 is an x: 34 of them and 66 two-byte letters make
            // 166 bytes, so a cut at 100 bytes would show.
            for (int k = 0; k < 100; ++k)
                s += k % 3 ? "\u00e9" : "x";  // 100 characters, more bytes
            return s;
        }(),
        [] {
            std::string s;
            for (int k = 0; s.size() < 100; ++k)
                s += "correcthorse"[k % 12];
            return s;
        }(),
    };
    for (const std::string& first : firsts) {
        const std::string alone = rated(first, "name");
        for (const char* rest : {"b", "zq8!Xw", "\u4e2d\u6587 and more words after the cut"})
            EXPECT_EQ(rated(first + rest, "name"), alone);
    }
    // A 99-character prefix is not the same password.
    EXPECT_NE(rated(std::string(99, 'a') + "Q", ""), rated(std::string(99, 'a'), ""));
}

TEST(PasswordStrength, ReferenceYearIsTheClocksUtcYear)
{
    testing::ManualClock clock(1'767'225'599);  // 2025-12-31T23:59:59Z
    EXPECT_EQ(reference_year(clock), 2025);
    // One second later it is midnight in UTC, while a zone west of it would still read 2025.
    clock.set_wall(1'767'225'600);
    EXPECT_EQ(reference_year(clock), 2026);
}

TEST(PasswordStrength, DatesCountFromTheReferenceYear)
{
    // A year far from the reference year takes more guesses; near it, the floor of 20 years (one
    // more for the reading of one part).
    const Estimate near = estimate("1999", {}, 2005);
    // 1999 lies 6 years from 2005, so the floor applies: 20 + 1 = 21. From 2099 it is 100 years,
    // past the floor: 100 + 1 = 101.
    const Estimate far = estimate("1999", {}, 2099);
    EXPECT_EQ(near.guesses, 21);
    EXPECT_EQ(far.guesses, 101);
}

}  // namespace
}  // namespace tarnwick::strength
