// password_strength through the dispatcher's whole road: the record, the edges, the refusals of
// missing arguments.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/app_fixture.hpp"

namespace tarnwick::app {
namespace {

using testing::AppFixture;

// AppFixture starts without a vault, so rating needs no open database. The answer is compared as
// raw text, which also fixes the order of the fields and the null for guesses_log10.
TEST(PasswordStrength, EmptyPasswordWithNoVaultOpen)
{
    AppFixture app;
    const auto result = app.call("password_strength", R"({"password": "", "name": ""})");
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.json,
              R"({"score":0,"guesses_log10":null,"warning":null,)"
              R"("suggestions":["Use a few words, avoid common phrases.","No need for symbols, digits, or uppercase letters."]})");
}

// The same password is rated twice and only the name differs. "Quixotrambulus" matches despite its
// capital and brings the score to 0, while "someone" leaves it above 0.
TEST(PasswordStrength, TheNameRatesLowerAndAStrongPasswordHasNoFeedback)
{
    AppFixture app;
    const auto own = app.call("password_strength", R"({"password": "quixotrambulus", "name": "Quixotrambulus"})");
    const auto other = app.call("password_strength", R"({"password": "quixotrambulus", "name": "someone"})");
    ASSERT_TRUE(own.ok && other.ok);
    EXPECT_EQ(nlohmann::json::parse(own.json)["score"], 0);
    EXPECT_GT(nlohmann::json::parse(other.json)["score"], 0);

    const auto strong = app.call("password_strength", R"({"password": "correct horse battery staple", "name": ""})");
    ASSERT_TRUE(strong.ok);
    const auto record = nlohmann::json::parse(strong.json);
    EXPECT_EQ(record["score"], 4);
    EXPECT_TRUE(record["warning"].is_null());
    // Without feedback the list is an empty array, not null, unlike the warning.
    EXPECT_EQ(record["suggestions"], nlohmann::json::array());
}

// The rows leave out the password, leave out the name, and give the password as a number.
TEST(PasswordStrength, MissingOrWrongArgumentsAreRefused)
{
    AppFixture app;
    for (const char* args : {R"({"name": ""})", R"({"password": "x"})", R"({"password": 5, "name": ""})"}) {
        const auto result = app.call("password_strength", args);
        EXPECT_FALSE(result.ok) << args;
        // A refusal must still answer exactly once, so the caller is not left waiting.
        EXPECT_EQ(result.replies, 1);
    }
}

}  // namespace
}  // namespace tarnwick::app
