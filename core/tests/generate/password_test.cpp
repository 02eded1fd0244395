/*
 * Checks which characters passwords are drawn from, that each chosen class occurs, and which
 * requests are refused. Scripted answers act as indexes into the joined alphabet, which makes the
 * drawn text predictable. Where the system's source is used, the tests repeat many rounds and
 * check only length and content.
 */
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "generate/password.hpp"
#include "support/scripted_randomness.hpp"

namespace tarnwick {
namespace {

using generate::generate_password;
using generate::GeneratorRecipe;
using testing::ScriptedRandomness;

// The order of these four classes is the order of the joined alphabet. With all chosen, lower case
// has indexes 0 to 25, upper case 26 to 51, digits 52 to 61 and symbols 62 to 93.
constexpr std::string_view lower = "abcdefghijklmnopqrstuvwxyz";
constexpr std::string_view upper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr std::string_view digits = "0123456789";
constexpr std::string_view symbols = "!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~";

// The default length suits cases that replace it or are about the alphabet alone.
GeneratorRecipe request_of(bool lower_on, bool upper_on, bool digits_on, bool symbols_on, bool exclude,
                         std::uint64_t length = 20)
{
    GeneratorRecipe request;
    request.length = length;
    request.lower = lower_on;
    request.upper = upper_on;
    request.digits = digits_on;
    request.symbols = symbols_on;
    request.exclude_ambiguous = exclude;
    return request;
}

// Answers 0 to n - 1. The elements are optional because an empty one scripts a failing draw; none
// is empty here.
std::vector<std::optional<std::uint32_t>> counting_up(std::size_t n)
{
    std::vector<std::optional<std::uint32_t>> answers(n);
    for (std::size_t i = 0; i < n; ++i)
        answers[i] = static_cast<std::uint32_t>(i);
    return answers;
}

struct AlphabetCase {
    const char* name;
    GeneratorRecipe request;
    std::string alphabet;  // the union in drawing order
};

// Drawing the indexes 0, 1, 2, ... once each spells out the union, so its content and order are
// seen exactly.
TEST(GeneratePassword, DrawsFromTheUnionOfTheChosenClassesInClassOrder)
{
    const std::string all = std::string(lower) + std::string(upper) + std::string(digits) + std::string(symbols);
    const std::vector<AlphabetCase> cases = {
        {"all", request_of(true, true, true, true, false), all},
        {"all without look-alikes", request_of(true, true, true, true, true),
         "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789!\"#$%&'()*+,-./:;<=>?@[\\]^_`{}~"},
        {"default", GeneratorRecipe{}, std::string(lower) + std::string(upper) + std::string(digits)},
        {"lower", request_of(true, false, false, false, false), std::string(lower)},
        {"lower without l", request_of(true, false, false, false, true), "abcdefghijkmnopqrstuvwxyz"},
        {"upper without I, O", request_of(false, true, false, false, true), "ABCDEFGHJKLMNPQRSTUVWXYZ"},
        {"digits without 0, 1", request_of(false, false, true, false, true), "23456789"},
        {"symbols", request_of(false, false, false, true, false), std::string(symbols)},
        {"symbols without |", request_of(false, false, false, true, true), "!\"#$%&'()*+,-./:;<=>?@[\\]^_`{}~"},
        {"digits and symbols", request_of(false, false, true, true, false), std::string(digits) + std::string(symbols)},
    };
    for (const AlphabetCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A copy, because the cases are const and the length has to follow the alphabet.
        GeneratorRecipe request = c.request;
        // One character for each index. Every chosen class then occurs in the first attempt, so no
        // second attempt asks for answers beyond the script.
        request.length = c.alphabet.size();
        ScriptedRandomness randomness(counting_up(c.alphabet.size()));
        auto password = generate_password(request, randomness);
        ASSERT_TRUE(password.has_value()) << password.error().message();
        EXPECT_EQ(password->view(), c.alphabet);
        // Each draw is bounded by the size left after exclusions: 25 for lower case without l, 8
        // for digits without 0 and 1.
        EXPECT_EQ(randomness.bounds(), std::vector<std::uint32_t>(c.alphabet.size(), c.alphabet.size()));
    }
    // 26 + 26 + 10 + 32, the printable ASCII characters without the space.
    EXPECT_EQ(all.size(), 94u);
}

// Starting over, rather than replacing single characters, keeps all valid passwords equally
// likely. The third attempt reads 1, 62, 51 and 61 as b, !, Z and 9.
TEST(GeneratePassword, DrawsTheWholePasswordAgainUntilEveryClassOccurs)
{
    // "aaaa" lacks three classes, "aA0a" the symbols; "b!Z9" holds all four.
    ScriptedRandomness randomness({0, 0, 0, 0, 0, 26, 52, 0, 1, 62, 51, 61});
    auto password = generate_password(request_of(true, true, true, true, false, 4), randomness);
    ASSERT_TRUE(password.has_value()) << password.error().message();
    EXPECT_EQ(password->view(), "b!Z9");
    // All twelve answers are used: three attempts of four draws, each completed before its classes
    // are judged.
    EXPECT_TRUE(randomness.finished());
}

bool holds_any_of(std::string_view password, std::string_view alphabet)
{
    return password.find_first_of(alphabet) != std::string_view::npos;
}

// Through the system's random source: every chosen class occurs, nothing else does.
TEST(GeneratePassword, HoldsEveryChosenClassAndNothingElse)
{
    struct Case {
        GeneratorRecipe request;
        std::vector<std::string_view> classes;
        // Characters that must not occur. Look-alikes need this separate check, because the class
        // strings above still contain them.
        std::string_view never;
    };
    const std::vector<Case> cases = {
        {GeneratorRecipe{}, {lower, upper, digits}, symbols},
        {request_of(true, true, true, true, false, 4), {lower, upper, digits, symbols}, ""},
        {request_of(true, true, true, true, true, 4), {lower, upper, digits, symbols}, "0O1lI|"},
        {request_of(false, false, true, false, true, 40), {digits}, "01"},
        {request_of(false, false, false, true, true, 40), {symbols}, "|"},
        {request_of(true, false, false, false, true, 40), {lower}, "l"},
    };
    for (const Case& c : cases) {
        // Many rounds make the repeated attempts certain to be exercised: of random four-character
        // strings over all 94 characters, only about one in 15 holds all four classes.
        for (int round = 0; round < 200; ++round) {
            auto password = generate_password(c.request);
            ASSERT_TRUE(password.has_value()) << password.error().message();
            const std::string_view text = password->view();
            // The minimum of 4 leaves exactly one place for each of four classes, so a length
            // changed to fit them would show here.
            ASSERT_EQ(text.size(), c.request.length);
            // Joins the full classes of the case, look-alikes included.
            const std::string allowed = std::accumulate(c.classes.begin(), c.classes.end(), std::string{},
                                                        [](std::string all, std::string_view one) { return all += one; });
            EXPECT_EQ(text.find_first_not_of(allowed), std::string_view::npos) << text;
            EXPECT_EQ(text.find_first_of(c.never), std::string_view::npos) << text;
            for (std::string_view one : c.classes)
                EXPECT_TRUE(holds_any_of(text, one)) << text << " lacks one of " << one;
        }
    }
}

TEST(GeneratePassword, RefusesBadRequestsBeforeDrawing)
{
    struct Case {
        GeneratorRecipe request;
        const char* message;
    };
    // The order of the checks matters to the message: without any class, lengths 0 and 5000 both
    // give the complaint about classes. Length 3 fails with four classes but is enough for three.
    // The largest 64-bit length must be refused by comparison, before anything is allocated for
    // it.
    const std::vector<Case> cases = {
        {request_of(false, false, false, false, false, 0), "choose at least one character class"},
        {request_of(false, false, false, false, true, 5000), "choose at least one character class"},
        {request_of(true, true, true, true, false, 3), "length 3 is shorter than the number of classes chosen"},
        {request_of(true, true, true, false, false, 0), "length 0 is shorter than the number of classes chosen"},
        {request_of(true, true, false, false, false, 1), "length 1 is shorter than the number of classes chosen"},
        {request_of(true, true, true, false, false, 4097), "a password is at most 4096 characters"},
        {request_of(true, false, false, false, false, UINT64_MAX), "a password is at most 4096 characters"},
    };
    for (const Case& c : cases) {
        ScriptedRandomness randomness({});
        auto password = generate_password(c.request, randomness);
        ASSERT_FALSE(password.has_value()) << c.message;
        EXPECT_EQ(password.error().message(), c.message);
        // The script is empty and no bound was asked for, so the refusal came before the first
        // draw.
        EXPECT_TRUE(randomness.bounds().empty()) << c.message;
    }
}

TEST(GeneratePassword, AcceptsTheShortestAndLongestLengths)
{
    // Three is the least for three classes, one character each; 4096 is the last length accepted.
    for (const std::uint64_t length : {std::uint64_t{3}, std::uint64_t{4096}}) {
        auto password = generate_password(request_of(true, true, true, false, false, length));
        ASSERT_TRUE(password.has_value()) << password.error().message();
        EXPECT_EQ(password->view().size(), length);
    }
}

// The default recipe would go on after two characters, but the failure ends it: no partial
// password is returned and nothing more is drawn.
TEST(GeneratePassword, EndsAtTheFirstFailingDraw)
{
    ScriptedRandomness randomness({5, 7, std::nullopt});
    auto password = generate_password(GeneratorRecipe{}, randomness);
    ASSERT_FALSE(password.has_value());
    EXPECT_EQ(password.error().message(), "random source: scripted failure");
    EXPECT_TRUE(randomness.finished());
}

}  // namespace
}  // namespace tarnwick
